/*
 * Holds what the derive generators share: reading attributes, describing fields, naming and
 * chaining offset constants, printing an item back and reading integer literals. Most functions
 * work on index ranges into the item's token stream, so attributes are taken off by editing lists
 * while the tokens stay put, and print_item later leaves out what is no longer listed. Extraction
 * therefore has to come before printing. For layouts, FieldInfo::make_list and
 * ConstNames::for_item supply the input of generate_per_field_offsets, which calls back into the
 * generator once per field.
 */
#include "utils.hpp"

#include "platform/parser.hpp"
#include "platform/printer.hpp"
#include "platform/quote.hpp"

namespace tessel {

// ---- Representation -------------------------------------------------------

namespace {

// The path holds token indices, so the name is looked up in the stream. `::repr` and `a::repr` do
// not match.
bool is_single_segment(const Attribute& a, const TokenStream& tokens, Str name) {
  return !a.leading_colon && a.path.size() == 1 && tokens[a.path[0]].is_ident(name);
}

}  // namespace

// Words from several `repr` attributes add up. An attribute whose contents are not a plain list of
// identifiers is passed over as a whole: `repr(C, packed(2))` sets nothing, not even `c`, because
// the parenthesis after `packed` makes the list parse fail.
ReprInfo ReprInfo::compute(const Item& item) {
  ReprInfo info;
  for (const Attribute& a : item.attrs) {
    if (!is_single_segment(a, item.tokens, "repr")) continue;
    if (a.args != Attribute::Args::Delimited || !item.tokens[static_cast<std::size_t>(a.group)].is_open(Delim::Paren)) {
      continue;
    }
    const auto list = IdentListAttribute::parse(item.tokens, a.value.begin, a.value.end);
    if (!list) continue;
    for (const Token& word : list->idents) {
      if (word.text == "C" || word.text == "c") {
        info.c = true;
      } else if (word.text == "transparent") {
        info.transparent = true;
      } else if (word.text == "packed") {
        info.packed = true;
      } else if (word.text == "u8") {
        info.u8 = true;
      }
    }
  }
  return info;
}

// Accepts an empty range and a trailing comma. `a,,b` fails, since an identifier must follow a
// comma unless the range ends there, and keywords are refused as well.
Opt<IdentListAttribute> IdentListAttribute::parse(const TokenStream& tokens, std::size_t from,
                                                            std::size_t to) {
  IdentListAttribute list;
  std::size_t i = from;
  while (i < to) {
    const Token& t = tokens[i];
    if (t.kind != Kind::Ident || is_keyword(t.text)) return kNoValue;
    list.idents.push_back(t);
    ++i;
    if (i == to) break;
    if (!tokens[i].is_punct(',')) return kNoValue;
    ++i;
  }
  return list;
}

// ---- Token helpers --------------------------------------------------------

TokenStream tokens_of(const Item& item, Range r) {
  // Copies the tokens, so the result may outlive the item, unlike slice_of below.
  TokenStream out;
  out.append(item.tokens, r.begin, r.end);
  return out;
}

// The slice points at the item's own stream, so the item must stay in place, with its tokens
// unchanged, while the slice is used.
TokenSlice slice_of(const Item& item, Range r) { return TokenSlice{&item.tokens, r.begin, r.end}; }

TokenSlice type_tokens(const Item& item, Index type) { return slice_of(item, item.type(type).range); }

TokenStream ident_of(const Item& item) { return one(item.token(item.ident)); }

SpanRange span_of(const Item& item, Range r) { return span_of(item.tokens, r.begin, r.end); }
// The item as it now stands: helper attributes that were taken off no longer count.
SpanRange item_span(const Item& item) {
  const std::uint32_t first = item.attrs.empty() ? item.after_attrs : item.attrs.front().range.begin;
  return span_of(item, Range{first, static_cast<std::uint32_t>(item.tokens.size())});
}
SpanRange generics_span(const Item& item) { return span_of(item, item.generics.range); }

bool has_generic_params(const Item& item) { return !item.generics.params.empty(); }

namespace {

// `<prefix><name>`, then `_<suffix>` unless that is `kNoSuffix`, written on
// the stack when it is short (the generated constants and field names,
// several per field).
constexpr std::size_t kNoSuffix = static_cast<std::size_t>(-1);
// `kNoSuffix` is the largest std::size_t, a value no field index reaches, so it can mark the
// absence of a number.
Token numbered_ident(Str prefix, Str name, std::size_t suffix, SpanId span) {
  char buf[96];
  // The 22 covers the underscore and the at most 20 digits of a 64-bit number. Prefix and name may
  // thus have 74 characters together before the allocating path is taken; `OFFSET` with no prefix
  // needs 6 + 22 = 28 of the 96.
  if (prefix.size() + name.size() + 22 > sizeof buf) {
    return make_ident(suffix == kNoSuffix ? concat({prefix, name}) : concat({prefix, name, "_", decimal(suffix)}), span);
  }
  std::size_t n = 0;
  for (const char c : prefix) buf[n++] = c;
  for (const char c : name) buf[n++] = c;
  if (suffix != kNoSuffix) {
    buf[n++] = '_';
    n += write_decimal(buf + n, suffix);
  }
  return make_ident(Str(buf, n), span);
}

}  // namespace

// With "field" and 2 this gives `field_2`.
Token suffixed_ident(Str name, std::size_t suffix, SpanId span) { return numbered_ident("", name, suffix, span); }

// `transparent` allows a single field of nonzero size, so it is kept for structs with exactly one
// field.
TokenStream repr_for(const Fields& fields) {
  return fields.list.size() == 1 ? quote("transparent") : quote("C , packed");
}

// A tuple struct declaration ends in a semicolon after its parentheses, while one with braces
// takes none.
TokenStream semi_for(const Fields& fields) {
  return fields.kind == FieldsKind::Unnamed ? quote(";") : TokenStream();
}

// The kind of fields decides the brackets of the constructor expression. A unit struct has nothing
// to initialise, so it leaves the switch and throws.
TokenStream wrap_field_inits(const Vec<TokenStream>& inits, const Fields& fields) {
  switch (fields.kind) {
    case FieldsKind::Named: return quote("{ #(#inits),* }", {{"inits", inits}});
    case FieldsKind::Unnamed: return quote("( #(#inits),* )", {{"inits", inits}});
    case FieldsKind::Unit: break;
  }
  throw InternalError("#[make_(var)ule] should have already checked that there are fields");
}

// ---- Fields ---------------------------------------------------------------

FieldInfo FieldInfo::new_for_field(const Item& item, const Field& field, std::size_t index) {
  // Keeps pointers to both the field and the item, so neither may move or die while the info is in
  // use. The accessor is what follows the dot in an expression: the name, or the bare number for a
  // tuple field.
  FieldInfo info;
  info.field = &field;
  info.item = &item;
  info.index = index;
  info.accessor = field.ident != kNone ? item.token(static_cast<std::uint32_t>(field.ident)) : lit_unsuffixed(index);
  return info;
}

// The index is the position in the list passed in, not in the struct. Handing over the second and
// third fields numbers them 0 and 1.
Vec<FieldInfo> FieldInfo::make_list(const Item& item, const Vec<const Field*>& fields) {
  Vec<FieldInfo> list;
  list.reserve(fields.size());
  for (const Field* f : fields) list.push_back(new_for_field(item, *f, list.size()));
  return list;
}

// Takes the addresses of the elements of `fields.list`, which must not grow or be replaced as long
// as the result is used.
Vec<FieldInfo> FieldInfo::make_list(const Item& item, const Fields& fields) {
  Vec<const Field*> all;
  all.reserve(fields.list.size());
  for (const Field& f : fields.list) all.push_back(&f);
  return make_list(item, all);
}

// A tuple field has a number for an accessor, which cannot name a method, so it becomes `field_0`,
// `field_1` and so on.
TokenStream FieldInfo::getter() const {
  if (field->ident != kNone) return one(accessor);
  return one(suffixed_ident("field", index, span()));
}

// Gives `name :` or nothing, so one template such as `#setter value` serves both braces and
// parentheses.
TokenStream FieldInfo::setter() const {
  if (field->ident == kNone) return TokenStream();
  return quote("#name :", {{"name", accessor}});
}

String FieldInfo::getter_doc_name() const {
  if (field->ident != kNone) return concat({"the unsized `", item->token(static_cast<std::uint32_t>(field->ident)).text, "` field"});
  return concat({"tuple struct field #", decimal(index)});
}

TokenSlice FieldInfo::ty() const { return type_tokens(*item, field->ty); }
TokenSlice FieldInfo::vis() const { return slice_of(*item, field->vis.range); }
// The span is that of the field's first token.
SpanId FieldInfo::span() const { return item->token(field->range.begin).span; }

// ---- Offset chains --------------------------------------------------------

namespace {

// At least one digit must follow the stem, and nothing but digits: `SIZE_12` matches, `SIZE_` and
// `SIZE_1a` do not.
bool is_numbered(Str text, Str stem) {
  if (text.size() <= stem.size() || text.substr(0, stem.size()) != stem) return false;
  for (const char c : text.substr(stem.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A raw identifier names the same thing as the plain one, so `r#SIZE` counts as `SIZE`. The names
// compared here have to match those that the ConstNames methods build; a new kind of constant
// there needs a test here.
bool names_generated_const(Str text, const String& prefix) {
  if (text.starts_with("r#")) text.remove_prefix(2);
  if (text.size() < prefix.size() || text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return text == "ZERO" || text == "SIZE" || is_numbered(text, "SIZE_") || is_numbered(text, "OFFSET_");
}

// The identifiers of the item's field types that could clash with a
// generated constant under some prefix.
Vec<Str> clash_candidates(const Item& item) {
  // A coarse filter by substring: `MAX_SIZE` passes it and is sorted out later by clashing_round.
  // The views point into the item's tokens.
  Vec<Str> found;
  for (const Field& f : item.fields.list) {
    const Range r = item.type(f.ty).range;
    for (std::uint32_t i = r.begin; i < r.end; ++i) {
      const Token& t = item.token(i);
      if (t.kind != Kind::Ident) continue;
      if (t.text.find("ZERO") != Str::npos || t.text.find("SIZE") != Str::npos ||
          t.text.find("OFFSET_") != Str::npos) {
        found.push_back(t.text);
      }
    }
  }
  return found;
}

// The prefixes tried in turn are "", "__TESSEL_", "__TESSEL__", ...: round
// 0, 1, 2, ... A name clashes with at most one of them, since a generated
// name never starts with `_` after its prefix; this gives that round.
Opt<std::size_t> clashing_round(Str text) {
  if (names_generated_const(text, "")) return 0;
  if (text.starts_with("r#")) text.remove_prefix(2);
  constexpr Str kStem = "__TESSEL_";
  if (text.substr(0, kStem.size()) != kStem) return kNoValue;
  // Extra underscores after the stem belong to the prefix. In `__TESSEL__SIZE_0` the stem is 9
  // characters and the first other character is at 10, so the prefix is `__TESSEL__` and the round
  // is 1 + (10 - 9) = 2.
  const std::size_t extra = text.find_first_not_of('_', kStem.size());
  if (extra == Str::npos) return kNoValue;
  const String prefix(text.substr(0, extra));
  if (!names_generated_const(text, prefix)) return kNoValue;
  return 1 + (extra - kStem.size());
}

// The reverse of clashing_round: round 1 gives `__TESSEL_` and round 2 adds one more underscore.
// The two must stay in step.
String round_prefix(std::size_t round) {
  return round == 0 ? String() : "__TESSEL_" + String(round - 1, '_');
}

}  // namespace

// A field type that mentions a constant called `SIZE` would otherwise pick up the generated one.
// With that single candidate, `taken` has two entries, round 0 is marked and the prefix becomes
// `__TESSEL_`.
ConstNames ConstNames::for_item(const Item& item) {
  const auto candidates = clash_candidates(item);  // one pass over the types
  // The first round that no candidate clashes with: at most one per candidate
  // is taken, so one of the first candidates.size() + 1 is free.
  Vec<bool> taken(candidates.size() + 1, false);
  for (Str text : candidates) {
    const auto round = clashing_round(text);
    // Rounds past the end of `taken` can be ignored, since a free one is found before them.
    if (round && *round < taken.size()) taken[*round] = true;
  }
  std::size_t round = 0;
  while (taken[round]) ++round;
  return ConstNames{round_prefix(round)};
}

Token ConstNames::zero() const { return numbered_ident(prefix, "ZERO", kNoSuffix, kCallSite); }
Token ConstNames::size() const { return numbered_ident(prefix, "SIZE", kNoSuffix, kCallSite); }
// Takes the field's span, unlike the two names above, which belong to no field.
Token ConstNames::size_of_field(std::size_t i, SpanId span) const { return numbered_ident(prefix, "SIZE", i, span); }
Token ConstNames::offset_of_field(std::size_t i, SpanId span) const {
  return numbered_ident(prefix, "OFFSET", i, span);
}

// Emits a chain of constants in which each offset is the one before plus the field's size. For
// fields of 1 and 4 bytes, `SIZE_0` is 1, `OFFSET_0` is 0 + 1 = 1, `SIZE_1` is 4 and `OFFSET_1` is
// 5. The token returned names the last offset, and hence the total; with no fields it is the zero
// constant.
Pair<TokenStream, Token> generate_per_field_offsets(const Vec<FieldInfo>& fields, bool as_ule_form,
                                                    const OffsetCallback& callback, const ConstNames& names) {
  Token prev = names.zero();
  TokenStream code = quote("const #zero: usize = 0;", {{"zero", prev}});
  // Buffers reused from field to field.
  TokenStream ule_ty;
  TokenStream field_code;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldInfo& field = fields[i];
    ule_ty.clear();
    // This form affects the size constant alone. The callback still gets the field with its
    // declared type and has to convert it itself.
    if (as_ule_form) quote_into(ule_ty, "<#ty as tessel::ule::AsULE>::ULE", {{"ty", field.ty()}});
    const TokenSlice declared = field.ty();
    const Var ty = as_ule_form ? Var("ty", ule_ty) : Var("ty", declared);
    const Token offset = names.offset_of_field(i, field.span());
    const Token size = names.size_of_field(i, field.span());
    // The callback appends to this buffer, so it must be empty or the code of earlier fields would
    // be emitted again.
    field_code.clear();
    // `prev` is still the end of the previous field at this point, which is where this field
    // starts.
    callback(field_code, field, prev, size);
    const std::size_t before = code.size();
    quote_into(code,
               "; const #size: usize = ::core::mem::size_of::<#ty>(); "
               "const #offset: usize = #prev + #size; #field_code ;",
               {{"size", size}, ty, {"offset", offset}, {"prev", prev}, {"field_code", field_code}});
    // Fields are alike: room for the rest is made once, from the first.
    if (i == 0) code.reserve(code.size() + (code.size() - before) * (fields.size() - 1));
    prev = offset;
  }
  return {move(code), prev};
}

// ---- Configuration --------------------------------------------------------

namespace {

struct TokenRange {
  std::size_t begin;
  std::size_t end;
};

// Steps into invisible groups that make up the whole range (`$m:meta`).
TokenRange unwrap_invisible(const TokenStream& tokens, TokenRange r) {
  // The group must end exactly where the range ends, otherwise other tokens follow it and it is
  // not the whole. Nested groups are peeled off one per round.
  while (r.begin < r.end && tokens[r.begin].is_open(Delim::None) && tokens.tree_end(r.begin) == r.end) {
    r = {r.begin + 1, r.end - 1};
  }
  return r;
}

// The attributes of `cfg_attr(predicate, a, b, ..)`: the comma-separated
// elements after the first, whose cfg status the caller looks at.
void cfg_attr_elements(const TokenStream& tokens, TokenRange args, Vec<TokenRange>& out) {
  std::size_t start = args.begin;
  bool predicate = true;
  // The loop also visits `args.end`, which acts as a final comma. Stepping by tree_end keeps
  // commas inside groups from splitting an element. For `p, a, b` at 10 to 15, the comma at 11
  // ends the predicate, the one at 13 yields 12 to 13, and the end yields 14 to 15.
  for (std::size_t i = args.begin; i <= args.end; i = i < args.end ? tokens.tree_end(i) : i + 1) {
    if (i < args.end && !tokens[i].is_punct(',')) continue;
    // An empty element, as after a trailing comma, is dropped.
    if (!predicate && start < i) out.push_back({start, i});
    predicate = false;
    start = i + 1;
  }
}

}  // namespace

// Tells whether a `cfg` is present, either directly or as something a `cfg_attr` would add at
// whatever depth. Nested `cfg_attr` arguments go onto a work list, so deep nesting costs no stack.
// The predicates themselves are not evaluated.
bool switched_by_cfg(const Vec<Attribute>& attrs, const TokenStream& tokens) {
  Vec<TokenRange> metas;  // cfg_attr arguments still to look into
  for (const Attribute& a : attrs) {
    if (a.leading_colon || a.path.size() != 1) continue;
    if (tokens[a.path[0]].is_ident("cfg")) return true;
    if (tokens[a.path[0]].is_ident("cfg_attr") && a.args == Attribute::Args::Delimited) {
      cfg_attr_elements(tokens, {a.value.begin, a.value.end}, metas);
    }
  }
  while (!metas.empty()) {
    const TokenRange m = unwrap_invisible(tokens, metas.back());
    metas.pop_back();
    // An empty invisible group unwraps to nothing, and reading its first token would go past the
    // range.
    if (m.begin == m.end) continue;
    const bool has_next = m.begin + 1 < m.end;
    if (has_next && tokens[m.begin + 1].is_punct(':')) continue;  // a longer path
    if (tokens[m.begin].is_ident("cfg")) return true;
    if (tokens[m.begin].is_ident("cfg_attr") && has_next && tokens[m.begin + 1].kind == Kind::Open) {
      const std::size_t open = m.begin + 1;
      // The range excludes the opening and closing tokens of the group, as cfg_attr_elements
      // expects.
      cfg_attr_elements(tokens, {open + 1, tokens.tree_end(open) - 1}, metas);
    }
  }
  return false;
}

// ---- Helper attributes ----------------------------------------------------

namespace {

// Exactly two segments are needed, as in `tessel::derive`. helper_name reads the second one
// without a check, so it may be used only on attributes that passed this test.
bool is_helper(const Attribute& a, const TokenStream& tokens) {
  return a.path.size() == 2 && tokens[a.path[0]].is_ident("tessel");
}

Str helper_name(const Attribute& a, const TokenStream& tokens) { return tokens[a.path[1]].text; }

SpanRange attr_span(const Attribute& a, const TokenStream& tokens) {
  return span_of(tokens, a.range.begin, a.range.end);
}

// Rules out `#[tessel::derive]` and the `= value` form, as well as a group without visible
// delimiters.
bool has_group(const Attribute& a, const TokenStream& tokens) {
  return a.args == Attribute::Args::Delimited && tokens[static_cast<std::size_t>(a.group)].delim != Delim::None;
}

// Moves the attributes named `name` out of `attrs`, in order.
Vec<Attribute> take_named(Vec<Attribute>& attrs, const TokenStream& tokens, Str name) {
  // Both halves keep their order, and `attrs` is left with the attributes of other names.
  Vec<Attribute> taken;
  Vec<Attribute> kept;
  for (Attribute& a : attrs) {
    (helper_name(a, tokens) == name ? taken : kept).push_back(move(a));
  }
  attrs = move(kept);
  return taken;
}

String list_error(Str name) {
  return concat({"#[tessel::", name, "(..)] takes in a comma separated list of identifiers"});
}

}  // namespace

// Splits the list in two: the caller's `attrs` keeps the foreign attributes, the result holds the
// `tessel::` ones. Nothing is checked yet, so the caller must deal with whatever names remain in
// the result.
Vec<Attribute> extract_tessel_attributes(Vec<Attribute>& attrs, const TokenStream& tokens) {
  Vec<Attribute> helpers;
  Vec<Attribute> others;
  for (Attribute& a : attrs) (is_helper(a, tokens) ? helpers : others).push_back(move(a));
  attrs = move(others);
  return helpers;
}

// Repeated attributes are merged, so `derive(Debug)` and `derive(Hash)` on separate lines act like
// one list. The loop goes on after a bad attribute, and the last error found is the one returned.
// The attributes are gone from `attrs` even then.
Result<Vec<Token>> extract_parenthetical_tessel_attrs(Vec<Attribute>& attrs,
                                                              const TokenStream& tokens,
                                                              Str name) {
  Vec<Token> idents;
  Opt<Error> error;
  for (const Attribute& a : take_named(attrs, tokens, name)) {
    const auto list = has_group(a, tokens) ? IdentListAttribute::parse(tokens, a.value.begin, a.value.end)
                                           : kNoValue;
    if (!list) {
      error = error_at(attr_span(a, tokens), list_error(name));
      continue;
    }
    idents.append(list->idents.begin(), list->idents.end());
  }
  if (error) return *error;
  return idents;
}

// The contents are copied as raw tokens without being parsed. No such attribute gives an empty
// value, which is not an error; a second one after a valid first is.
Result<Opt<TokenStream>> extract_single_tt_attr(Vec<Attribute>& attrs,
                                                          const TokenStream& tokens, Str name) {
  Opt<TokenStream> result;
  Opt<Error> error;
  for (const Attribute& a : take_named(attrs, tokens, name)) {
    if (result) {
      error = error_at(attr_span(a, tokens), "Can only specify a single VarTesselFormat via #[tessel::format(..)]");
    } else if (has_group(a, tokens)) {
      TokenStream content;
      content.append(tokens, a.value.begin, a.value.end);
      result = move(content);
    } else {
      error = error_at(attr_span(a, tokens), list_error(name));
    }
  }
  if (error) return *error;
  return result;
}

// Reads the attributes that stand on the struct itself. Each extraction removes the names it knows
// from `namespaced`, so what is left afterwards is unknown and the check for leftovers must come
// after the last of them.
Result<TesselAttrs> extract_attributes_common(Vec<Attribute>& attrs, const TokenStream& tokens,
                                              SpanRange span, bool is_var) {
  Vec<Attribute> namespaced = extract_tessel_attributes(attrs, tokens);
  auto derive_words = extract_parenthetical_tessel_attrs(namespaced, tokens, "derive");
  if (!derive_words) return derive_words.error();
  auto skip_words = extract_parenthetical_tessel_attrs(namespaced, tokens, "skip_derive");
  if (!skip_words) return skip_words.error();
  auto format = extract_single_tt_attr(namespaced, tokens, "format");
  if (!format) return format.error();
  const String macro_name = is_var ? "make_varule" : "make_ule";
  if (!namespaced.empty()) {
    return error_at(attr_span(namespaced.front(), tokens),
                    concat({"Found unknown or duplicate attribute for #[", macro_name, "]"}));
  }
  TesselAttrs out;
  for (const Token& word : *derive_words) {
    if (word.text == "Serialize") {
      out.serialize = true;
    } else if (word.text == "Deserialize") {
      out.deserialize = true;
    } else if (word.text == "Debug") {
      out.debug = true;
    } else if (word.text == "Hash") {
      out.hash = true;
    } else {
      return error_at(word.span, concat({"Found unknown derive attribute for #[", macro_name,
                                             "]: #[tessel::derive(", word.text, ")]"}));
    }
  }
  // `ToOwned` and `From` are accepted for `make_varule` alone; for `make_ule` they reach the
  // unknown-word error.
  for (const Token& word : *skip_words) {
    if (word.text == "TesselMapKV") {
      out.skip_kv = true;
    } else if (word.text == "Ord") {
      out.skip_ord = true;
    } else if (word.text == "ToOwned" && is_var) {
      out.skip_toowned = true;
    } else if (word.text == "From" && is_var) {
      out.skip_from = true;
    } else {
      return error_at(word.span, concat({"Found unknown derive attribute for #[", macro_name,
                                             "]: #[tessel::skip_derive(", word.text, ")]"}));
    }
  }
  // There are two layers here: `*format` is the optional inside the Result, and `**format` the
  // tokens inside that.
  if (format->has_value() && !is_var) {
    const TokenStream& f = **format;
    return error_at(span_of(f, 0, f.size()), concat({"Found unknown derive attribute for #[", macro_name,
                                                         "]: #[tessel::format(", print(f), ")]"}));
  }
  out.format = move(*format);
  if ((out.serialize || out.deserialize) && !is_var) {
    return error_at(span, "#[make_ule] does not support #[tessel::derive(Serialize, Deserialize)]");
  }
  return out;
}

// Yields the one identifier in `#[tessel::varule(..)]`, or nothing. Empty parentheses give no
// identifier and count as absent.
Result<Opt<Token>> extract_field_attributes(Vec<Attribute>& attrs, const TokenStream& tokens) {
  Vec<Attribute> namespaced = extract_tessel_attributes(attrs, tokens);
  auto names = extract_parenthetical_tessel_attrs(namespaced, tokens, "varule");
  if (!names) return names.error();
  // Two names in one attribute and two attributes with one name each end up in the same list, so
  // this test covers both, and the error points at the second name.
  if (names->size() > 1) return error_at((*names)[1].span, "Found multiple #[tessel::varule()] on one field");
  if (!namespaced.empty()) {
    return error_at(attr_span(namespaced.front(), tokens),
                    "Found unusable #[tessel::] attrs on field, only #[tessel::varule()] supported");
  }
  if (names->empty()) return Opt<Token>();
  return Opt<Token>(names->front());
}

// ---- Printing an item -----------------------------------------------------

namespace {

// Copies by range from the original tokens, so an attribute removed from the list simply does not
// appear in the output.
void append_attrs(TokenStream& out, const Item& item, const Vec<Attribute>& attrs) {
  for (const Attribute& a : attrs) out.append(item.tokens, a.range.begin, a.range.end);
}

bool any_field_edited(const Fields& fields) {
  for (const Field& f : fields.list) {
    if (f.attrs_edited) return true;
  }
  return false;
}

// The fields' group with each field's remaining attributes; the tokens
// between fields (commas) are kept as written.
void append_fields_group(TokenStream& out, const Item& item, const Fields& fields) {
  // Walks the group with `at` marking what has been copied. Say the group opens at 10, a field
  // spans 11 to 17 with its attributes ending at 14, and the next field starts at 18: the
  // remaining attributes are copied, then 14 to 17, then the comma at 17 as the gap before the
  // next field.
  const auto open = static_cast<std::uint32_t>(fields.group);
  const std::uint32_t close = open + item.token(open).skip;
  const std::size_t handle = out.open(item.token(open).delim, item.token(open).span);
  std::uint32_t at = open + 1;
  for (const Field& f : fields.list) {
    out.append(item.tokens, at, f.range.begin);
    append_attrs(out, item, f.attrs);
    out.append(item.tokens, f.after_attrs, f.range.end);
    at = f.range.end;
  }
  // Whatever follows the last field, such as a trailing comma, is copied up to the closing token.
  out.append(item.tokens, at, close);
  out.close(handle, item.token(close).span);
}

}  // namespace

TokenStream print_item(const Item& item) {
  TokenStream out;
  out.reserve(item.tokens.size());
  append_attrs(out, item, item.attrs);
  // The fields are copied verbatim unless one of them is marked as edited. Code that takes an
  // attribute off a field must set `attrs_edited`, or the attribute is printed again.
  if (item.fields.group == kNone || !any_field_edited(item.fields)) {
    out.append(item.tokens, item.after_attrs, item.tokens.size());
    return out;
  }
  const auto group = static_cast<std::uint32_t>(item.fields.group);
  out.append(item.tokens, item.after_attrs, group);
  append_fields_group(out, item, item.fields);
  out.append(item.tokens, item.tokens.tree_end(group), item.tokens.size());
  return out;
}

// ---- Discriminants --------------------------------------------------------

namespace {

// No suffix at all is accepted too.
bool is_int_suffix(Str s) {
  static constexpr Str kSuffixes[] = {"u8", "u16", "u32", "u64", "u128", "usize",
                                                   "i8", "i16", "i32", "i64", "i128", "isize"};
  for (Str k : kSuffixes) {
    if (s == k) return true;
  }
  return s.empty();
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than all the bases in use, so a character that is no digit ends the number.
  return 99;
}

}  // namespace

// Reads digits until one does not fit the base and requires the rest to be an integer suffix.
// `0xFFu8` gives 15, then 15 * 16 + 15 = 255, and stops at the `u`. `1.5` fails because `.5` is no
// suffix, and `0b12` because `2` is none.
Opt<std::uint64_t> parse_int_literal(Str text) {
  unsigned base = 10;
  std::size_t i = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
    base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
    i = 2;
  }
  std::uint64_t value = 0;
  bool any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') continue;
    const int d = digit_value(c);
    if (d >= static_cast<int>(base)) break;
    // Tests for overflow before it can happen. In base 10 the value 1844674407370955161 may still
    // take a 5, which gives exactly UINT64_MAX, but a 6 is refused.
    if (value > (UINT64_MAX - static_cast<unsigned>(d)) / base) return kNoValue;
    value = value * base + static_cast<unsigned>(d);
    any = true;
  }
  // `any` rejects text without a digit, such as `0x_`.
  if (!any || !is_int_suffix(text.substr(i))) return kNoValue;
  return value;
}

Opt<std::uint64_t> get_expr_int(const Item& item, Range expr) {
  // `$l:literal` and `$e:expr` captures arrive inside invisible groups.
  const TokenRange inner = unwrap_invisible(item.tokens, {expr.begin, expr.end});
  expr = Range{static_cast<std::uint32_t>(inner.begin), static_cast<std::uint32_t>(inner.end)};
  // Just a single literal token is understood. `1 + 2`, or `-1` written as two tokens, gives no
  // value, and so does an empty range.
  if (expr.end != expr.begin + 1) return kNoValue;
  const Token& t = item.token(expr.begin);
  if (t.kind != Kind::Literal) return kNoValue;
  return parse_int_literal(t.text);
}

}  // namespace tessel

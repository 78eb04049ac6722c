// Shared analysis: representation flags, the field model, small token
// helpers, offset chains, and the `tessel::` helper attributes.
#pragma once


#include "platform/errors.hpp"
#include "platform/function_ref.hpp"
#include "platform/quote.hpp"
#include "platform/syntax.hpp"
#include "platform/tokens.hpp"

namespace tessel {

// Which `#[repr(...)]` words an item carries.
struct ReprInfo {
  bool c = false;
  bool transparent = false;
  bool u8 = false;
  bool packed = false;

  static ReprInfo compute(const Item& item);
  bool cpacked_or_transparent() const { return (c && packed) || transparent; }
};

// The identifiers of `#[path(a, b, c)]`: zero or more non-keyword
// identifiers separated by commas, with an optional trailing comma.
struct IdentListAttribute {
  Vec<Token> idents;
  // Parses the tokens [from, to) of `tokens`; nothing when they are not such a list.
  static Opt<IdentListAttribute> parse(const TokenStream& tokens, std::size_t from, std::size_t to);
};

// One field of a struct, pointing into the item's syntax tree.
struct FieldInfo {
  Token accessor;  // the name, or the position as an unsuffixed literal
  const Field* field = nullptr;
  const Item* item = nullptr;
  std::size_t index = 0;

  static FieldInfo new_for_field(const Item& item, const Field& field, std::size_t index);
  static Vec<FieldInfo> make_list(const Item& item, const Vec<const Field*>& fields);
  static Vec<FieldInfo> make_list(const Item& item, const Fields& fields);

  TokenStream getter() const;
  TokenStream setter() const;
  String getter_doc_name() const;
  TokenSlice ty() const;   // the declared type, with its own spans
  TokenSlice vis() const;  // the visibility as written
  SpanId span() const;      // span of the field's first token
};

Token suffixed_ident(Str name, std::size_t suffix, SpanId span);
TokenStream repr_for(const Fields& fields);
TokenStream semi_for(const Fields& fields);
TokenStream wrap_field_inits(const Vec<TokenStream>& inits, const Fields& fields);

// The tokens of a node of `item`.
TokenStream tokens_of(const Item& item, Range r);
TokenSlice slice_of(const Item& item, Range r);
TokenSlice type_tokens(const Item& item, Index type);
TokenStream ident_of(const Item& item);  // the item's name

// Span ranges of nodes, for errors about them.
SpanRange span_of(const Item& item, Range r);
SpanRange item_span(const Item& item);
SpanRange generics_span(const Item& item);

// True when the item declares any type, lifetime or const parameter.
bool has_generic_params(const Item& item);

// Names of the constants that generated function bodies declare (`ZERO`,
// `SIZE`, `SIZE_<i>`, `OFFSET_<i>`). They share a block with the user's field
// types, so a type such as `[bool; ZERO]` naming a constant of the user's
// would silently read the generated one and validate the wrong bytes. When a
// field type names one of them, all get a prefix that no field type uses.
struct ConstNames {
  String prefix;

  static ConstNames for_item(const Item& item);
  Token zero() const;
  Token size() const;
  Token size_of_field(std::size_t i, SpanId span) const;
  Token offset_of_field(std::size_t i, SpanId span) const;
};

// The constants of a run of fields laid out back to back from offset 0, with
// per-field code that `callback(code, field, prev, size)` appends to `code`.
// Returns the statements and the constant that holds the offset past the last
// field.
using OffsetCallback = FunctionRef<void(TokenStream&, const FieldInfo&, const Token&, const Token&)>;
Pair<TokenStream, Token> generate_per_field_offsets(const Vec<FieldInfo>& fields, bool as_ule_form,
                                                    const OffsetCallback& callback, const ConstNames& names = {});

// Options of the two attribute macros, read from `#[tessel::...]` attributes.
struct TesselAttrs {
  Opt<TokenStream> format;
  bool skip_kv = false;
  bool skip_ord = false;
  bool skip_toowned = false;
  bool skip_from = false;
  bool serialize = false;
  bool deserialize = false;
  bool debug = false;
  bool hash = false;
};

// True when the attributes hold `#[cfg(..)]`, or a `#[cfg_attr(..)]` (at any
// depth of `cfg_attr`) whose attributes include `cfg`: an attribute macro
// sees the item before configuration, so what they sit on may not exist in
// the compiled item.
bool switched_by_cfg(const Vec<Attribute>& attrs, const TokenStream& tokens);

// Helper attributes refer to the tokens of the item they came from.
Vec<Attribute> extract_tessel_attributes(Vec<Attribute>& attrs, const TokenStream& tokens);
Result<Vec<Token>> extract_parenthetical_tessel_attrs(Vec<Attribute>& attrs,
                                                              const TokenStream& tokens,
                                                              Str name);
Result<Opt<TokenStream>> extract_single_tt_attr(Vec<Attribute>& attrs,
                                                          const TokenStream& tokens, Str name);
Result<TesselAttrs> extract_attributes_common(Vec<Attribute>& attrs, const TokenStream& tokens,
                                              SpanRange span, bool is_var);
Result<Opt<Token>> extract_field_attributes(Vec<Attribute>& attrs, const TokenStream& tokens);

// The item printed from its tree: its remaining attributes, then the rest
// (rebuilding a body whose fields lost attributes).
TokenStream print_item(const Item& item);

// The integer value of a discriminant that is one integer literal.
Opt<std::uint64_t> get_expr_int(const Item& item, Range expr);
// The value of an integer literal's text (any base, underscores, integer suffix).
Opt<std::uint64_t> parse_int_literal(Str text);

}  // namespace tessel

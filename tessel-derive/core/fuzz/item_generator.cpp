/*
 * Builds a random Rust item and a macro argument as two token streams, with each decision read
 * from a byte array. One read position runs through the item first and then the argument, which
 * gets the bytes the item left over. The grammar methods append to whichever stream the output
 * pointer names, so the order of their calls is the order of the tokens, and an open group must be
 * closed before its parent goes on. Types, paths and bounds call one another and pass a depth
 * along, which stops the nesting. With no bytes at all the result is `struct Foo();` with the
 * argument `BarULE`.
 */
#include "item_generator.hpp"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/lexer.hpp"

namespace tessel::fuzz {
namespace {

// At this depth a type becomes a leaf, a path drops its angle arguments and a bound falls back to
// a plain `Tr`. All three checks are needed, because each of these forms can contain the others.
constexpr int kMaxDepth = 6;

// The count is part of the type and is what `choose` passes to `pick`. A count above the number of
// entries would leave empty words at the end, and one below it does not compile.
template <std::size_t N>
using Words = std::array<std::string_view, N>;

// The first word is the one chosen when the bytes run out, so it should stay a plain type; the
// same holds for the first entry of the other tables.
constexpr Words<26> kLeafTypes = {"u8",  "u16",     "u32",  "i64",      "char", "bool",  "str",  "f32",
                                  "()", "CharULE", "Foo", "ZERO",     "Self", "[u8]",  "tessel::ule::CharULE", "String",
                                  // The unsized field types of `#[make_varule]`.
                                  "Cow<'a, str>", "Cow<'a, [u8]>", "Vec<u8>", "Box<str>", "Box<[u16]>", "&'a str",
                                  "Tessel<'a, u16>", "VarTessel<'a, str>", "VarTesselCow<'a, [u8]>", "Cow<str, 'a>"};
constexpr Words<18> kOuterAttrs = {
    "#[repr(C, packed)]", "#[repr(transparent)]", "#[repr(u8)]",       "#[derive(Copy, Clone, PartialEq, Eq)]",
    "#[doc = \"x\"]",     "#[repr(C)]",           "#[tessel::nonsense]", "#[tessel::format(x)]",
    "#[repr(packed, C)]", "#[repr(C, align(2))]", "#[repr[C, packed]]", "#[repr = \"C\"]",
    "#[tessel::derive]",  "#[tessel::skip_derive = \"Ord\"]",
    "#[tessel::format(tessel::vecs::Index32)]", "#[tessel::format(a b)]",
    "#[tessel::derive(Serialize, Deserialize, Debug, Hash)]", "#[tessel::skip_derive(From, ToOwned, Ord)]"};
constexpr Words<9> kHelperWords = {"Debug", "Hash", "Ord", "TesselMapKV", "Serialize",
                                   "Deserialize", "ToOwned", "From", "Nonsense"};
// `any()` without arguments is false and `all()` is true, so the first entry removes what it
// marks, and the third does so only after its `cfg_attr` is resolved.
constexpr Words<8> kCfgAttrs = {"#[cfg(any())]",
                                "#[cfg(test)]",
                                "#[cfg_attr(all(), cfg(any()))]",
                                "#[cfg_attr(unix, doc = \"x\")]",
                                "#[cfg_attr(all(), cfg_attr(unix, cfg(test)))]",
                                "#[allow(dead_code)]",
                                "#[doc = r\"y\"]",
                                "#[tessel::varule(Foo)]"};
constexpr Words<10> kItemNames = {"Foo", "Bar", "r#type", "ZERO", "SIZE", "FooULE", "OFFSET_0", "Self", "_", "r#Foo"};
constexpr Words<8> kFieldNames = {"a", "b", "ZERO", "SIZE_0", "OFFSET_1", "r#type", "unaligned", "bytes"};
// Mixes integers in several bases with values out of range (256 is one past a `u8`,
// 18446744073709551616 is 2^64, one past a `u64`), literals of other types, and expressions in
// which `<` is a shift, a comparison or the start of a type.
constexpr Words<24> kDiscriminants = {"1u8",  "0x01", "0b10",  "0o7",     "255",  "256", "18446744073709551616",
                                      "-1",   "(1)",  "1 + 1", "X",       "1 as u8", "'a'", "b'a'",
                                      "1.0",  "true", "0xFFu8", "1_0",    "-0",   "2i32", "1 << 2",
                                      "f::<u8>()", "A < B", "<u8 as Tr>::X"};
constexpr Words<6> kArgumentTexts = {"type", "A, B", "\"A\"", "a::B", "r#type", "Self"};

class Generator {
 public:
  Generator(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The pointer moves from one stream to the other between the two calls. Both streams live in the
  // local result, so nothing may write through the pointer after this returns.
  Generated run() {
    Generated g;
    out_ = &g.item;
    item();
    out_ = &g.attr;
    argument();
    return g;
  }

 private:
  // A choice among `n` alternatives; 0 once the bytes are used up.
  unsigned pick(unsigned n) {
    // A choice with one alternative uses no byte. Otherwise byte 13 among 8 alternatives gives 5.
    // Changing the number of alternatives anywhere changes this remainder, so saved inputs then
    // produce other items.
    if (n <= 1 || pos_ >= size_) return 0;
    return data_[pos_++] % n;
  }
  // Tests for the last alternative rather than for 0, so that with n of 2 or more the answer is no
  // once the bytes are used up and optional parts stay out.
  bool one_in(unsigned n) { return pick(n) == n - 1; }
  template <std::size_t N>
  std::string_view choose(const Words<N>& words) {
    return words[pick(static_cast<unsigned>(N))];
  }

  // Fixed pieces of text, lexed once per process.
  void text(std::string_view s) {
    static std::unordered_map<std::string, TokenStream> lexed;
    static TextArena lexed_texts;  // their texts, kept as long as the map
    auto at = lexed.find(std::string(s));
    if (at == lexed.end()) {
      // Lexing must store its texts in the static arena: the caller's text scope ends with one
      // input, while the cached tokens are reused for later ones.
      UseArena use(lexed_texts);
      auto tokens = lex(s);
      // A piece that does not lex is cached as an empty stream, so it adds no tokens and is not
      // tried again.
      at = lexed.emplace(std::string(s), tokens ? std::move(*tokens) : TokenStream()).first;
    }
    out_->append(at->second);
  }
  // Callers here leave the spacing at `Alone`, so the closing `>` of two nested argument lists are
  // two separate tokens.
  void punct(char c, Spacing sp = Spacing::Alone) { out_->push_punct(c, sp); }
  template <class Body>
  void group(Delim d, Body body) {
    // The body appends to the same stream between open and close, so nested groups close innermost
    // first.
    const std::size_t handle = out_->open(d);
    body();
    out_->close(handle);
  }
  // What a `macro_rules!` capture leaves: the tokens inside invisible groups.
  template <class Body>
  void maybe_invisible(Body body, unsigned odds = 6) {
    const unsigned layers = one_in(odds) ? 1 + pick(3) : 0;
    wrap(layers, body);
  }
  // Two layers give a group within a group around the body. The recursive call passes the body
  // with its type unchanged, so the template is instantiated once per body and not once per layer.
  template <class Body>
  void wrap(unsigned layers, Body body) {
    if (layers == 0) return body();
    group(Delim::None, [&] { wrap(layers - 1, body); });
  }
  // Writes separators only between elements and nothing at all for n = 0. Callers that want a
  // trailing comma add it themselves.
  template <class Each>
  void list(unsigned n, char sep, Each each) {
    for (unsigned i = 0; i < n; ++i) {
      if (i > 0) punct(sep);
      each(i);
    }
  }

  // ---- items ----

  void item() {
    const unsigned attrs = pick(5);
    for (unsigned i = 0; i < attrs; ++i) outer_attr();
    visibility();
    // Of eight values, 0 to 3 give a struct, 4 to 6 an enum and 7 a union.
    const unsigned kind = pick(8);
    text(kind < 4 ? "struct" : kind < 7 ? "enum" : "union");
    text(one_in(4) ? choose(kItemNames) : "Foo");
    if (one_in(6)) generics();
    if (kind < 4) {
      struct_body();
    } else if (kind < 7) {
      if (one_in(8)) where_clause();
      group(Delim::Brace, [&] { variants(); });
    } else {
      if (one_in(8)) where_clause();
      group(Delim::Brace, [&] { fields(true); });
    }
  }

  void outer_attr() {
    switch (pick(6)) {
      case 0: text(choose(kOuterAttrs)); break;
      case 1: text(pick(3) ? "#[repr(C, packed)]" : "#[repr(u8)]"); break;
      case 2: helper_list(); break;
      case 3: text(choose(kCfgAttrs)); break;
      case 4:  // `#[$m]` with a `$m:meta` capture
        punct('#');
        group(Delim::Bracket, [&] { group(Delim::None, [&] { text(pick(2) ? "repr(C, packed)" : "doc = \"z\""); }); });
        break;
      default: text("#[repr(transparent)]"); break;
    }
  }

  // The list may be empty, end in a comma or hold a stray literal `1`, which follows the last word
  // without a comma.
  void helper_list() {
    punct('#');
    group(Delim::Bracket, [&] {
      text(pick(2) ? "tessel::derive" : "tessel::skip_derive");
      group(Delim::Paren, [&] {
        const unsigned n = pick(4);
        list(n, ',', [&](unsigned) { text(choose(kHelperWords)); });
        if (n > 0 && one_in(4)) punct(',');
        if (one_in(10)) text("1");
      });
    });
  }

  void visibility() {
    switch (pick(8)) {
      case 1: text("pub"); break;
      case 2: text("pub(crate)"); break;
      case 3: text(pick(2) ? "pub(in a::b)" : "pub(super)"); break;
      case 4: group(Delim::None, [&] { text(pick(2) ? "pub" : "pub(crate)"); }); break;
      case 5: group(Delim::None, [] {}); break;  // an empty `$v:vis`
      default: break;
    }
  }

  void generics() {
    punct('<');
    // Kinds are picked independently for each parameter, so a name can repeat and a lifetime can
    // follow a type.
    list(pick(4), ',', [&](unsigned i) {
      switch (pick(4)) {
        case 0: text(i == 0 ? "'a" : "'b: 'a"); break;
        case 1:
          text("T");
          if (pick(2)) {
            punct(':');
            bounds();
          }
          if (one_in(4)) {
            punct('=');
            type(1);
          }
          break;
        case 2: text(pick(2) ? "const N: usize" : pick(2) ? "const N: usize = 3" : "const B: bool = true"); break;
        default: text("#[cfg(x)] U"); break;
      }
    });
    punct('>');
  }

  void where_clause() {
    text("where");
    list(1 + pick(2), ',', [&](unsigned) {
      if (one_in(4)) {
        text("'a: 'static");
        return;
      }
      if (one_in(4)) text("for<'x>");
      type(1);
      punct(':');
      bounds();
    });
  }

  // A tuple struct takes its where clause after the parentheses and before the semicolon, a braced
  // struct before its body, as Rust's grammar asks.
  void struct_body() {
    switch (pick(4)) {
      case 0:
        group(Delim::Paren, [&] { fields(false); });
        if (one_in(8)) where_clause();
        punct(';');
        break;
      case 1:
        if (one_in(8)) where_clause();
        punct(';');
        break;
      default:
        if (one_in(8)) where_clause();
        group(Delim::Brace, [&] { fields(true); });
        break;
    }
  }

  void fields(bool named) {
    const unsigned n = pick(5);
    list(n, ',', [&](unsigned i) {
      if (one_in(6)) text(choose(kCfgAttrs));
      if (one_in(8)) text("#[doc = \"f\"]");
      visibility();
      if (named) {
        // Three in four names alternate between `a` and `b`, so an item with three or more fields
        // can repeat a name.
        text(one_in(4) ? choose(kFieldNames) : (i % 2 ? "b" : "a"));
        punct(':');
      }
      type(0);
    });
    // A comma with no field before it is not valid Rust, hence the check on n.
    if (n > 0 && one_in(4)) punct(',');
  }

  void variants() {
    const unsigned n = pick(6);
    // One time in four the values start at a random byte. With base 254 and five variants they run
    // from 254 to 258, so the last three no longer fit a byte.
    const unsigned base = pick(4) ? 0 : pick(256);
    list(n, ',', [&](unsigned i) {
      if (one_in(6)) text(choose(kCfgAttrs));
      text("V" + std::to_string(i));
      if (one_in(10)) {
        if (pick(2)) {
          group(Delim::Paren, [&] { type(2); });
        } else {
          group(Delim::Brace, [] {});
        }
      }
      // Ends only this variant; the list still writes the comma before the next one.
      if (one_in(8)) return;  // no discriminant
      punct('=');
      discriminant(base + i);
    });
    if (n > 0 && one_in(4)) punct(',');
  }

  // Mostly values that fill a range from `base`, so that enums get through.
  void discriminant(unsigned value) {
    maybe_invisible(
        [&] {
          if (pick(4)) {
            text(std::to_string(value) + (one_in(4) ? "u8" : ""));
          } else {
            text(choose(kDiscriminants));
          }
        },
        4);
  }

  // ---- types ----

  void type(int depth) {
    // Checked before any byte is read, so a type at the limit spends just one byte, on the choice
    // of its leaf.
    if (depth >= kMaxDepth) return text(choose(kLeafTypes));
    // Values 0 to 5 have no case and fall to the leaf at the end, which gives plain types 6
    // chances in 22 and also ends the recursion when the bytes run out.
    switch (pick(22)) {
      case 6:
        punct('&');
        if (pick(2)) text("'a");
        if (one_in(3)) text("mut");
        return type(depth + 1);
      case 7:
        text(pick(2) ? "*const" : "*mut");
        return type(depth + 1);
      case 8: return group(Delim::Bracket, [&] { type(depth + 1); });
      case 9:
        return group(Delim::Bracket, [&] {
          type(depth + 1);
          punct(';');
          const_expr();
        });
      case 10:
        return group(Delim::Paren, [&] {
          const unsigned n = pick(4);
          list(n, ',', [&](unsigned) { type(depth + 1); });
          if (n == 1 || one_in(3)) punct(',');
        });
      case 11: return group(Delim::Paren, [&] { type(depth + 1); });
      case 12: return group(Delim::None, [&] { type(depth + 1); });  // `$t:ty`
      case 13: return punct('!');
      case 14:
        text("impl");
        return bounds(depth + 1);
      case 15:
        // Without `dyn` the bounds stand alone, the older way to write a trait object.
        if (pick(3)) text("dyn");
        return bounds(depth + 1);
      case 16: return bare_fn(depth + 1);
      case 17: return out_->push_ident("_");
      case 18:
        text(pick(2) ? "m!" : "a::m!");
        return group(static_cast<Delim>(pick(3)), [&] { text(choose(kLeafTypes)); });
      case 19:
      case 20: return path(depth + 1);
      case 21:
        punct('<');
        type(depth + 1);
        // Gives `<T as Path>::X` two times in three and `<T>::X` otherwise.
        if (pick(3)) {
          text("as");
          path(depth + 1);
        }
        punct('>');
        return text("::X");
      default: return text(choose(kLeafTypes));
    }
  }

  void bare_fn(int depth) {
    if (one_in(3)) text("for<'x>");
    if (one_in(3)) text("unsafe");
    if (one_in(3)) text("extern \"C\"");
    text("fn");
    group(Delim::Paren, [&] {
      list(pick(3), ',', [&](unsigned i) {
        if (one_in(3)) text(i ? "y:" : "x:");
        type(depth + 1);
      });
      if (one_in(6)) text(", ...");
    });
    if (pick(2)) {
      text("->");
      type(depth + 1);
    }
  }

  void path(int depth) {
    if (one_in(5)) text("::");
    const unsigned segments = 1 + pick(3);
    for (unsigned s = 0; s < segments; ++s) {
      if (s > 0) text("::");
      // Only the last segment is `Vec` or `Tr` and may carry arguments; three segments give, for
      // example, `a::a::Vec<u8>`.
      text(s + 1 == segments ? (pick(2) ? "Vec" : "Tr") : "a");
      if (s + 1 == segments && depth < kMaxDepth && pick(3)) angle_args(depth);
    }
  }

  void angle_args(int depth) {
    // `Vec::<u8>` is also valid where a type is expected, so both spellings are produced.
    if (one_in(6)) text("::");
    punct('<');
    list(1 + pick(3), ',', [&](unsigned) {
      switch (pick(8)) {
        case 0: return text("'a");
        case 1: return const_expr();
        case 2:
          text("Item =");
          return type(depth + 1);
        case 3:
          text("X:");  // bounds inside bounds
          return bounds(depth + 1);
        case 4: return text("N = 3");
        default: return type(depth + 1);
      }
    });
    punct('>');
  }

  void const_expr() {
    maybe_invisible(
        [&] {
          switch (pick(5)) {
            case 0: return text("N");
            case 1: return group(Delim::Brace, [&] { text("N + 1"); });
            case 2: return text("-1");
            case 3: return text(pick(2) ? "ZERO + 1" : pick(2) ? "SIZE_0" : "OFFSET_1");
            default: return text(std::to_string(pick(5)));
          }
        },
        3);
  }

  void bounds(int depth = 1) {
    list(1 + pick(3), '+', [&](unsigned) {
      switch (pick(7)) {
        case 0: return text("'a");
        case 1: return text("?Sized");
        case 2: return group(Delim::Paren, [&] { path(depth + 1); });
        case 3: return group(Delim::None, [&] { path(depth + 1); });  // `$p:path`
        case 4:
          text("for<'x> Fn(&'x u8) ->");
          return type(depth + 1);
        // A path chosen here at the limit would end without arguments anyway; the plain `Tr` also
        // spends no further bytes.
        default: return depth >= kMaxDepth ? text("Tr") : path(depth + 1);
      }
    });
  }

  // ---- the attribute macros' argument ----

  void argument() {
    // Five of the eight values reach the default, so most arguments are a single plain name.
    switch (pick(8)) {
      case 5: return text(choose(kArgumentTexts));
      case 6: return;  // empty
      case 7: return group(Delim::None, [&] { text("FooULE"); });
      default: return text(pick(4) ? "FooULE" : "BarULE");
    }
  }

  // Borrowed from the caller and read only below the size, so a null pointer with size 0 is never
  // dereferenced.
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  // Null until `run` sets it; the writing methods use it without a check.
  TokenStream* out_ = nullptr;
};

}  // namespace

Generated generate_item(const std::uint8_t* data, std::size_t size) { return Generator(data, size).run(); }

}  // namespace tessel::fuzz

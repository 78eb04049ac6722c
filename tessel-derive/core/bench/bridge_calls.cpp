// Counts the calls into the compiler's token API that the shim makes to
// rebuild each macro's answer, for a few typical items. The count follows
// the shim's rules: one call per TEXT run, per literal other than a decimal
// integer (unsuffixed, `u8` or `usize`) or a plain string, per clone of a handed-back tree and per non-empty rebuilt
// group (an empty one is free), plus one per level that mixes text with
// trees; identifiers, punctuation and handed-back originals are free.
// Reading the input costs one call per input stream and two per input group.
//
//   tessel-derive/core/build/bench/bridge_calls
#include <cstdio>
#include <string_view>
#include <vector>

#include "lib.hpp"
#include "platform/bridge.hpp"
#include "platform/lexer.hpp"

using namespace tessel;

namespace {

class CallCounter {
 public:
  CallCounter(const Vec<std::uint8_t>& bytes, const Vec<bridge::Original>& table)
      : b_(bytes), table_(table) {}

  // Operations of each kind, by op code.
  long ops[8] = {};

  long count() {
    std::vector<Level> levels(1);
    while (i_ < b_.size()) {
      ++ops[b_[i_] & 7];
      switch (static_cast<bridge::Op>(b_[i_++])) {
        case bridge::Op::Orig: u32(); levels.back().trees = true; break;
        case bridge::Op::Copy:  // cloning a group's stream is a call; other trees are plain values
          calls_ += table_[u32()].kind == Kind::Open;
          levels.back().trees = true;
          break;
        case bridge::Op::Text:
          skip_text();
          calls_ += 1 + (levels.back().trees ? 1 : 0);  // the text, and the trees gathered before it
          levels.back().trees = false;
          levels.back().mixed = true;
          break;
        case bridge::Op::Ident: u32(); skip_text(); levels.back().trees = true; break;
        case bridge::Op::Punct: i_ += 2; u32(); levels.back().trees = true; break;
        case bridge::Op::Literal: u32(); calls_ += !free_literal(text()); levels.back().trees = true; break;
        case bridge::Op::Open: ++i_; u32(); levels.emplace_back(); break;
        case bridge::Op::Close:
          calls_ += finish(levels.back());
          levels.pop_back();
          levels.back().trees = true;
          break;
      }
    }
    return calls_ + finish(levels.back());
  }

 private:
  struct Level {
    bool trees = false;
    bool mixed = false;
  };
  const Vec<std::uint8_t>& b_;
  const Vec<bridge::Original>& table_;
  std::size_t i_ = 0;
  long calls_ = 0;

  static long finish(const Level& l) { return l.mixed ? (l.trees ? 1 : 0) + 1 : (l.trees ? 1 : 0); }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= std::uint32_t{b_[i_++]} << (8 * k);
    return v;
  }
  void skip_text() { i_ += u32(); }
  std::string_view text() {
    const std::uint32_t len = u32();
    const std::string_view s(reinterpret_cast<const char*>(b_.data() + i_), len);
    i_ += len;
    return s;
  }
  // Decimal integers (unsuffixed, `u8`, `usize`) and plain strings, which the
  // shim builds without the compiler.
  static bool free_literal(std::string_view s) {
    if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
      std::size_t digits = 0;
      while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
      const std::string_view suffix = s.substr(digits);
      return (digits == 1 || s[0] != '0') && (suffix.empty() || suffix == "u8" || suffix == "usize");
    }
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    for (const char c : s.substr(1, s.size() - 2)) {
      if (c < ' ' || c > '~' || c == '"' || c == '\\') return false;
    }
    return true;
  }
};

long input_calls(const TokenStream& item, const TokenStream& attr) {
  long groups = 0;
  for (const Token& t : item) groups += t.kind == Kind::Open;
  for (const Token& t : attr) groups += t.kind == Kind::Open;
  return (item.empty() ? 0 : 1) + (attr.empty() ? 0 : 1) + 2 * groups;
}

}  // namespace

int main() {
  struct Case {
    Macro macro;
    const char* label;
    const char* item;
    const char* attr;
  };
  const Case cases[] = {
      {Macro::UleDerive, "derive(ULE), 3 fields", "#[repr(C, packed)] pub struct Foo { a: u8, b: [u8; 2], c: bool }", ""},
      {Macro::VarUleDerive, "derive(VarULE), 2 + str", "#[repr(C, packed)] pub struct Bar { a: u8, b: [u8; 2], c: str }", ""},
      {Macro::MakeUle, "make_ule struct, 3 fields",
       "#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord)] pub struct Point { x: u32, y: u16, c: char }",
       "PointULE"},
      {Macro::MakeUle, "make_ule enum, 3 variants", "#[repr(u8)] #[derive(Copy, Clone)] pub enum E { A = 0, B = 1, C = 2 }",
       "EULE"},
      {Macro::MakeVarule, "make_varule, 1 + str", "pub struct Rec<'a> { id: u32, name: Cow<'a, str> }", "RecULE"},
      {Macro::MakeVarule, "make_varule, 1 + 2 unsized",
       "#[tessel::derive(Debug, Serialize, Deserialize)] pub struct Rec<'a> { id: u32, name: Cow<'a, str>, data: &'a [u8] }",
       "RecULE"},
  };
  for (const Case& c : cases) {
    const TokenStream item = *lex(c.item);
    const TokenStream attr = *lex(c.attr);
    const Vec<std::uint8_t> input = bridge::encode_input(item, attr);
    auto in = bridge::decode_input(input);
    const TokenStream out = expand(c.macro, in->attr, in->item);
    const Vec<std::uint8_t> bytes = bridge::encode_output(out, in->table);
    CallCounter counter(bytes, in->table);
    const long rebuild = counter.count();
    const long all_text = CallCounter(bridge::encode_output(out, in->table, 0), in->table).count();
    std::printf("%-28s %5zu output tokens: %3ld calls to read, %3ld to rebuild (%ld if every run went as text)\n",
                c.label, out.size(), input_calls(item, attr), rebuild, all_text);
    const long* n = counter.ops;
    std::printf("%28s ops: %ld orig, %ld copy, %ld text, %ld ident, %ld punct, %ld literal, %ld group\n", "", n[0],
                n[7], n[1], n[2], n[3], n[4], n[5]);
  }
}

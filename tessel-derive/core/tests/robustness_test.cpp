// Random token sequences through every macro: whatever the input, each call
// answers with a balanced token stream and never throws.
#include <gtest/gtest.h>

#include <random>

#include "support.hpp"

namespace tessel::testing {
namespace {

// Words and marks that items are made of, so random sequences often get
// deep into the parser and the generators.
const char* const kVocabulary[] = {
    "struct", "enum", "union", "pub", "crate", "in", "self", "super", "where", "fn", "for", "dyn", "impl",
    "const", "mut", "unsafe", "extern", "\"C\"", "Foo", "T", "u8", "u32", "str", "char", "bool", "Vec", "tessel",
    "derive", "skip_derive", "format", "Debug", "Hash", "Ord", "TesselMapKV", "repr", "C", "packed",
    "transparent", "ZERO", "SIZE_0", "r#type", "_", "0", "1", "255", "256", "0x10u8", "-", "'a", ":", "::", ";",
    ",", "=", "<", ">", "->", "&", "*", "#", "!", "?", "+", ".", "=>", "...",
};

std::string random_item(std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kVocabulary)) - 1 + 6);
  std::uniform_int_distribution<int> length(0, 40);
  std::string text;
  std::vector<char> open;
  const int n = length(rng);
  for (int i = 0; i < n; ++i) {
    const int k = pick(rng);
    const int words = static_cast<int>(std::size(kVocabulary));
    if (k < words) {
      text += kVocabulary[k];
    } else if (k < words + 3) {
      const char o = "({["[k - words];
      text += o;
      open.push_back(o == '(' ? ')' : o == '{' ? '}' : ']');
    } else if (!open.empty()) {
      text += open.back();
      open.pop_back();
    }
    text += ' ';
  }
  while (!open.empty()) {
    text += open.back();
    open.pop_back();
  }
  return text;
}

// Frames around the random part that make it more likely to parse.
const std::pair<const char*, const char*> kFrames[] = {
    {"", ""},
    {"#[repr(C, packed)] struct S ", ""},
    {"#[repr(u8)] enum E ", ""},
    {"#[tessel::derive(Debug)] struct S { a: ", " }"},
    {"struct S(", ");"},
    {"#[repr(transparent)] struct S { a: ", " }"},
    {"#[repr(u8)] enum E { A = ", " }"},
};

// Printed text lexes back to the same tokens, which the bridge relies on when
// it hands runs of new tokens to the compiler as text.
TEST(Robustness, PrintedTokensLexBack) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    const TokenStream ts = input(random_item(rng));
    const TokenStream back = input(print(ts));
    ASSERT_EQ(back.size(), ts.size()) << print(ts);
    for (std::size_t i = 0; i < ts.size(); ++i) {
      ASSERT_TRUE(same_token(back[i], ts[i])) << print(ts) << " at " << i << ": " << describe(back[i]);
    }
  }
}

// A random well-formed type, so that the generators see every kind of type.
std::string random_type(std::mt19937& rng, int depth) {
  static const char* const kLeaves[] = {"u8", "bool", "char", "str", "T", "Self", "_", "!", "()", "ZERO",
                                        "a::b::C", "::core::u8", "r#type"};
  std::uniform_int_distribution<int> kind(0, depth > 3 ? 0 : 11);
  std::uniform_int_distribution<int> leaf(0, static_cast<int>(std::size(kLeaves)) - 1);
  const auto inner = [&] { return random_type(rng, depth + 1); };
  switch (kind(rng)) {
    case 0: return kLeaves[leaf(rng)];
    case 1: return "&'a " + inner();
    case 2: return "&mut " + inner();
    case 3: return "[" + inner() + "]";
    case 4: return "[" + inner() + "; ZERO + 1]";
    case 5: return "(" + inner() + ", " + inner() + ")";
    case 6: return "Vec<" + inner() + ">";
    case 7: return "<" + inner() + " as Tr<'a>>::X";
    case 8: return "fn(" + inner() + ") -> " + inner();
    case 9: return "(dyn Fn(" + inner() + ") + 'a)";
    case 10: return "*const " + inner();
    default: return "m!(" + inner() + ")";
  }
}

TEST(Robustness, RandomFieldTypesThroughEveryMacro) {
  std::mt19937 rng(42);
  for (int round = 0; round < 3000; ++round) {
    const std::string a = random_type(rng, 0);
    const std::string b = random_type(rng, 0);
    const std::string items[] = {
        "#[repr(C, packed)] struct S { a: " + a + ", b: " + b + " }",
        "#[repr(transparent)] struct S(" + a + ");",
        "struct S { pub a: " + a + ", b: " + b + " }",
    };
    for (const std::string& item : items) {
      for (Macro m : {Macro::UleDerive, Macro::VarUleDerive, Macro::MakeUle}) {
        TokenStream out;
        ASSERT_NO_THROW(out = run(m, item, "SULE")) << item;
        ASSERT_TRUE(out.balanced()) << item;
        // The item parses, so every macro gets past the parser.
        EXPECT_EQ(print(out).find("expected"), std::string::npos) << item << "\n" << print(out);
      }
    }
    // Each type as a sized field, and inside every container of an unsized one, where
    // it lands in the twin's type positions.
    const std::string varule_items[] = {
        "struct S<'a> { a: " + a + ", b: Cow<'a, str>, c: " + b + " }",
        "struct S<'a>(" + a + ", Cow<'a, [" + b + "]>, &'a [" + a + "]);",
        "struct S<'a> { a: Tessel<'a, " + a + ">, b: VarTessel<'a, " + b + ">, c: Vec<" + a + "> }",
        "struct S<'a> { #[tessel::varule(V)] a: " + a + ", b: Box<[" + b + "]> }",
    };
    for (const std::string& item : varule_items) {
      TokenStream out;
      ASSERT_NO_THROW(out = run(Macro::MakeVarule, item, "SULE")) << item;
      ASSERT_TRUE(out.balanced()) << item;
      EXPECT_EQ(print(out).find("expected"), std::string::npos) << item << "\n" << print(out);
    }
  }
}

TEST(Robustness, RandomItemsThroughEveryMacro) {
  std::mt19937 rng(20261220);
  for (int round = 0; round < 20000; ++round) {
    const auto& frame = kFrames[round % std::size(kFrames)];
    const std::string item = frame.first + random_item(rng) + frame.second;
    const std::string attr = round % 7 == 0 ? random_item(rng) : "FooULE";
    for (Macro m : {Macro::UleDerive, Macro::VarUleDerive, Macro::MakeUle, Macro::MakeVarule}) {
      TokenStream out;
      ASSERT_NO_THROW(out = run(m, item, attr)) << "macro " << static_cast<int>(m) << " on: " << item;
      EXPECT_TRUE(out.balanced()) << item;
      EXPECT_FALSE(out.empty()) << item;
    }
  }
}

}  // namespace
}  // namespace tessel::testing

// Random well-formed items for fuzzing, driven by the fuzzer's bytes: each
// byte picks one choice of the grammar, so mutating a byte changes one part
// of the item. When the bytes run out every choice takes its simplest
// alternative, so any input gives a finite item.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/tokens.hpp"

namespace tessel::fuzz {

struct Generated {
  TokenStream item;
  TokenStream attr;  // the attribute macros' argument
};

// Struct, enum and union definitions with attributes (helper attributes,
// `repr`, `cfg`, `cfg_attr`, docs), visibilities, generics and where
// clauses, every type form, discriminants and literals, and the invisible
// groups that `macro_rules!` captures leave around types, visibilities,
// attributes, discriminants and const arguments.
Generated generate_item(const std::uint8_t* data, std::size_t size);

}  // namespace tessel::fuzz

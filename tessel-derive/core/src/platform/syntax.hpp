// Syntax tree of an item definition (struct, enum or union).
//
// Nodes do not own tokens: each one names the half-open range of token
// indices [begin, end) that it covers in the item's token stream. Types and
// other nested nodes live in flat vectors of the item and refer to each other
// by index, so neither building nor dropping a tree recurses.
#pragma once

#include <cstdint>

#include "tokens.hpp"

namespace tessel {

using Index = std::int32_t;
inline constexpr Index kNone = -1;

struct Range {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool empty() const { return begin == end; }
};

// `#[path]`, `#[path(...)]` (any delimiter) or `#[path = value]`.
struct Attribute {
  enum class Args : std::uint8_t { None, Delimited, NameValue };

  Range range;                        // `#` through the closing `]`
  bool leading_colon = false;         // `#[::path]`
  Vec<std::uint32_t> path;    // token index of each path segment's identifier
  Args args = Args::None;
  Index group = kNone;                // Delimited: index of the argument group's Open token
  Range value;                        // Delimited: the group's content; NameValue: tokens after `=`
};

// Empty range: inherited (private) visibility.
struct Visibility {
  Range range;
  bool inherited() const { return range.empty(); }
};

struct TypeBound;

struct GenericArg {
  enum class Kind : std::uint8_t { Lifetime, Type, Const, AssocType, AssocConst, Constraint };
  Kind kind = Kind::Type;
  Range range;
  Index type = kNone;  // Type and AssocType: the type; AssocType: the bound type after `=`
  Index name = kNone;  // AssocType, AssocConst, Constraint: token index of the name
  Range value;         // Const: the expression; AssocConst: the expression after `=`
  Index bounds = kNone;  // Constraint: the bounds after `:`, an index into Item::bound_lists
};

struct PathSegment {
  enum class Args : std::uint8_t { None, Angle, Paren };
  std::uint32_t ident = 0;           // token index of the segment's identifier
  Args args_kind = Args::None;
  Range args_range;                  // `<...>` including the angle brackets, or the `(...)` group and `-> T`
  Vec<GenericArg> args;      // Angle: in order; Paren: one Type arg per input
  Index output = kNone;              // Paren: the type after `->`
  bool turbofish = false;            // Angle: written `::<...>`
};

struct Path {
  Range range;                       // with a qualified self, the whole `<T as Tr>::X`
  bool leading_colon = false;
  Vec<PathSegment> segments;
};

// One bound of a generic parameter, a where predicate, `impl` or `dyn`:
// `'a`, `Tr`, `?Sized`, `for<'x> Fn(&'x u8)`, `(Tr)`.
struct TypeBound {
  enum class Kind : std::uint8_t { Trait, Lifetime };
  Kind kind = Kind::Trait;
  Range range;
  bool maybe = false;            // Trait: `?Tr`
  bool paren = false;            // Trait: written in parentheses
  Range lifetimes;               // Trait: `for<...>`; empty when absent
  Path path;                     // Trait
  std::uint32_t lifetime = 0;    // Lifetime: token index of the `'`
};

enum class TypeKind : std::uint8_t {
  Path,         // `a::B<C>`, and `<T as Tr>::X` when `qself` is set
  Reference,    // `&'a mut T`
  Ptr,          // `*const T`, `*mut T`
  Slice,        // `[T]`
  Array,        // `[T; N]`
  Tuple,        // `()`, `(A,)`, `(A, B)`
  Paren,        // `(T)`
  Group,        // invisible group around a type, as a `$t:ty` capture leaves it
  Never,        // `!`
  ImplTrait,    // `impl A + B`
  TraitObject,  // `dyn A + 'a`
  BareFn,       // `for<'a> unsafe extern "C" fn(A) -> B`
  Infer,        // `_`
  Macro,        // `m!(...)`
};

struct Type {
  TypeKind kind = TypeKind::Path;
  Range range;
  Path path;                     // Path, Macro
  Index qself = kNone;           // Path: the type `T` of `<T as Tr>::X`
  std::uint32_t qself_position = 0;  // number of leading `path` segments inside the angle brackets
  Index lifetime = kNone;        // Reference: token index of the lifetime's `'`
  bool mut = false;              // Reference, Ptr
  Index elem = kNone;            // Reference, Ptr, Slice, Array, Paren, Group
  Range len;                     // Array: the length expression
  Vec<Index> elems;      // Tuple: the elements; BareFn: the parameter types
  Index output = kNone;          // BareFn: the type after `->`
  bool variadic = false;         // BareFn: ends with `...`
  bool dyn_keyword = false;      // TraitObject: written with `dyn`
  Vec<TypeBound> bounds; // ImplTrait, TraitObject
  Index group = kNone;           // Macro: the argument group's Open token; Group: the invisible group's
};

struct GenericParam {
  enum class Kind : std::uint8_t { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  Range range;                   // with the parameter's attributes, bounds and default
  std::uint32_t name = 0;        // token index of the identifier (Lifetime: of the `'`)
  Vec<Attribute> attrs;
  bool colon = false;            // Lifetime, Type: a `:` follows the name (even with no bounds)
  Vec<TypeBound> bounds; // Lifetime (lifetimes only), Type
  Index ty = kNone;              // Const: the parameter's type
  Range default_value;           // the tokens after `=`; empty when there is no default
  Index default_type = kNone;    // Type: the default type
};

// `'a: 'b + 'c`, or `for<'x> T: A + B`.
struct WherePredicate {
  enum class Kind : std::uint8_t { Lifetime, Type };
  Kind kind = Kind::Type;
  Range range;
  std::uint32_t lifetime = 0;    // Lifetime: token index of the bounded lifetime's `'`
  Range lifetimes;               // Type: `for<...>` before the type; empty when absent
  Index bounded_ty = kNone;      // Type
  Vec<TypeBound> bounds;
};

struct Generics {
  Range range;                   // `<` through `>`; empty when there are no angle brackets
  Vec<GenericParam> params;
  Range where_clause;            // `where` through the last predicate; empty when absent
  Vec<WherePredicate> predicates;
  std::size_t count(GenericParam::Kind k) const {
    std::size_t n = 0;
    for (const auto& p : params) n += p.kind == k;
    return n;
  }
};

struct Field {
  Vec<Attribute> attrs;
  Range range;                   // from the first attribute through the end of the type
  std::uint32_t after_attrs = 0; // index of the first token after the field's attributes
  Visibility vis;
  Index ident = kNone;           // token index of the name; kNone in a tuple struct
  Index ty = kNone;              // index into Item::types
  bool attrs_edited = false;     // set by whoever removes attributes from `attrs`
};

enum class FieldsKind : std::uint8_t { Named, Unnamed, Unit };

struct Fields {
  FieldsKind kind = FieldsKind::Unit;
  Index group = kNone;           // index of the `{` or `(` Open token
  Vec<Field> list;
};

struct Variant {
  Vec<Attribute> attrs;
  Range range;                   // from the first attribute through the discriminant
  std::uint32_t after_attrs = 0; // index of the first token after the variant's attributes
  std::uint32_t ident = 0;
  Fields fields;
  Range discriminant;            // the expression after `=`; empty when absent
};

enum class ItemKind : std::uint8_t { Struct, Enum, Union };

struct Item {
  TokenStream tokens;            // the whole item, as parsed
  Vec<Attribute> attrs;  // outer attributes; callers may remove some
  std::uint32_t after_attrs = 0; // index of the first token after the outer attributes
  Visibility vis;
  ItemKind kind = ItemKind::Struct;
  std::uint32_t keyword = 0;     // token index of `struct`, `enum` or `union`
  std::uint32_t ident = 0;       // token index of the name
  Generics generics;
  Fields fields;                 // Struct and Union
  Index body = kNone;            // Enum: index of the `{` Open token
  Vec<Variant> variants; // Enum
  Vec<Type> types;       // every type node of the item
  // The bounds of every `Name: Bounds` generic argument. Kept here rather
  // than in the argument, whose bounds hold paths that hold arguments again.
  Vec<Vec<TypeBound>> bound_lists;

  // Move-constructible only, and defined once in the parser rather than inlined
  // wherever an item dies: dropping a tree touches every vector above.
  Item();
  Item(Item&&) noexcept;
  ~Item();

  const Token& token(std::uint32_t i) const { return tokens[i]; }
  const Type& type(Index i) const { return types[static_cast<std::size_t>(i)]; }
  const Vec<TypeBound>& bounds(const GenericArg& a) const {
    return bound_lists[static_cast<std::size_t>(a.bounds)];
  }
};

}  // namespace tessel

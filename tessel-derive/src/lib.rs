//! Derives and attribute macros for the zero-copy types of the `tessel` runtime.
//!
//! `tessel` keeps values as unaligned little-endian bytes. A fixed-width type gets a
//! twin that implements `ULE` and is linked to it by `AsULE`; a type whose last part
//! has variable length gets a twin that implements `VarULE`. The macros of this crate
//! write those twins and impls:
//!
//! - [`#[derive(ULE)]`](macro@ULE) on a `#[repr(C, packed)]` or `#[repr(transparent)]`
//!   struct whose fields are all ULE types implements `tessel::ule::ULE` (byte
//!   validation) for it.
//! - [`#[derive(VarULE)]`](macro@VarULE) on such a struct whose last field is unsized
//!   implements `tessel::ule::VarULE` for it.
//! - [`#[make_ule(Name)]`](macro@make_ule) on a struct, or on a `#[repr(u8)]` enum with
//!   explicit discriminants, keeps the item and adds the twin type `Name`, its `ULE` impl,
//!   the `AsULE` conversion between the two and, by default, ordering and map impls.
//! - [`#[make_varule(Name)]`](macro@make_varule) on a struct with one or more unsized
//!   fields (`Cow<'a, str>`, `Vec<T>`, `&'a [T]`, ...) keeps the struct and adds the twin
//!   type `Name` (which implements `VarULE`), the encoder from the struct into the twin's
//!   bytes, the borrowing conversion back and, by default, ordering, equality, map and
//!   `ToOwned` impls.
//!
//! Use them through `tessel` with its `derive` feature, which re-exports them where they
//! are written: `tessel::ule::ULE` and `tessel::ule::VarULE` (beside the traits of the same
//! names), `tessel::make_ule` and `tessel::make_varule`. Generated code names the runtime
//! as `tessel`, so the crate that uses the macros depends on `tessel` under that name.
//! The attribute macros `tessel::derive`, `tessel::skip_derive` and `tessel::format` exist
//! only to answer an option of `#[make_ule]` written in the wrong place. Misuse is answered
//! with a compile error that points at the offending part of the item; each macro's page
//! lists them.
//!
//! ```
//! use tessel::make_ule;
//! use tessel::ule::AsULE;
//!
//! // A fixed-width struct and its unaligned twin `PointULE`.
//! #[make_ule(PointULE)]
//! #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
//! pub struct Point {
//!     pub x: u32,
//!     pub y: u32,
//! }
//!
//! let unaligned: PointULE = Point { x: 1, y: 2 }.to_unaligned();
//! assert_eq!(Point::from_unaligned(unaligned), Point { x: 1, y: 2 });
//! ```

use proc_macro::TokenStream;
use tessel_derive_bridge as bridge;
use tessel_derive_bridge::Macro;

/// Implements `tessel::ule::ULE` for a `#[repr(C, packed)]` or `#[repr(transparent)]`
/// struct whose fields are all ULE types.
///
/// Written `#[derive(ULE)]` after `use tessel::ule::ULE;` (the trait and the derive share
/// the name), or `#[derive(tessel::ule::ULE)]`.
///
/// # What it generates
///
/// One `unsafe impl tessel::ule::ULE for Name` whose `validate_bytes` accepts a byte slice
/// that is a whole number of structs, and checks every field of every element at its
/// offset with the field type's own `validate_bytes`. The other methods of `ULE`
/// (`parse_slice`, `slice_as_bytes`, ...) keep their defaults.
///
/// The fields are stored as they are, so each must itself be a ULE type: `u8`, `i8`,
/// `bool`, `LeBytes<N>`, `CharULE`, a twin made by `#[make_ule]`, or an array of these.
/// An aligned type such as `u32` is written by its unaligned form, `<u32 as AsULE>::ULE`;
/// the table of field types and their ULE forms is in the documentation of `tessel::ule`.
/// The derive does not check that the layout has no padding: `repr(C, packed)` and
/// `repr(transparent)` over ULE fields have none.
///
/// # Options
///
/// None. The `tessel::` options of `#[make_ule]` do not apply here.
///
/// # Errors
///
/// Each misuse is one compile error, and nothing is generated:
///
/// | Message | At |
/// |---|---|
/// | `derive(ULE) must be applied to a #[repr(C, packed)] or #[repr(transparent)] type` | the item |
/// | `derive(ULE) must be applied to a struct without any generics` | the generics |
/// | `derive(ULE) must be applied to a struct` (an enum or a union) | the item |
/// | `derive(ULE) must be applied to a non-empty struct` | the item |
///
/// A field type that is no ULE type is reported by the compiler at the field, with the
/// message ``` `u32` is not a ULE type ``` and a note on what to write instead. A struct
/// whose size is zero (such as one holding only `[u8; 0]`) has no bytes to check and is
/// refused when the crate is compiled, with ``` `Name` is zero-sized; a ULE type must be at
/// least one byte long ```.
///
/// # Example
///
/// ```
/// use tessel::ule::{AsULE, LeBytes, ULE};
///
/// #[derive(ULE, Copy, Clone)]
/// #[repr(C, packed)]
/// struct Entry {
///     on: bool,
///     count: <u32 as AsULE>::ULE, // `LeBytes<4>`
/// }
///
/// assert!(Entry::validate_bytes(&[1, 7, 0, 0, 0]).is_ok());
/// assert!(Entry::validate_bytes(&[2, 7, 0, 0, 0]).is_err()); // 2 is no `bool`
/// assert!(Entry::validate_bytes(&[1, 7, 0]).is_err()); // not a whole number of entries
///
/// let entries = Entry::parse_slice(&[0, 9, 0, 0, 0, 1, 1, 1, 0, 0]).unwrap();
/// let second: LeBytes<4> = entries[1].count;
/// assert_eq!(u32::from_unaligned(second), 257);
/// ```
#[proc_macro_derive(ULE)]
pub fn ule_derive(item: TokenStream) -> TokenStream {
    bridge::expand(Macro::UleDerive, TokenStream::new(), item)
}

/// Implements `tessel::ule::VarULE` for a `#[repr(C, packed)]` or `#[repr(transparent)]`
/// struct whose last field is unsized and whose other fields are ULE types.
///
/// Written `#[derive(VarULE)]` after `use tessel::ule::VarULE;`, or
/// `#[derive(tessel::ule::VarULE)]`.
///
/// # What it generates
///
/// - `unsafe impl tessel::ule::VarULE for Name`: `validate_bytes` checks the sized fields
///   at their offsets with their types' `validate_bytes` and hands the rest of the bytes to
///   the last field's type; `from_bytes_unchecked` reads validated bytes in place as a
///   `&Name`. `parse_bytes`, `as_bytes` and `to_boxed` keep their defaults.
/// - One constant beside the impl, `__IMPL_VarULE_FOR_<Name>_ULE_SIZE`, the size of the
///   sized fields.
///
/// The sized fields take the first bytes, each a ULE type as for [`derive(ULE)`](ULE); the
/// last field, itself a `VarULE` type (`str`, `[T]` of a ULE type `T`,
/// `tessel::TesselSlice<T>`, or another such struct), takes the rest.
///
/// # Options
///
/// None.
///
/// # Errors
///
/// Each misuse is one compile error, and nothing is generated:
///
/// | Message | At |
/// |---|---|
/// | `derive(VarULE) must be applied to a #[repr(C, packed)] or #[repr(transparent)] type` | the item |
/// | `derive(VarULE) must be applied to a struct without any generics` | the generics |
/// | `derive(VarULE) must be applied to a struct` (an enum or a union) | the item |
/// | `derive(VarULE) must be applied to a non-empty struct` | the item |
///
/// Field types are checked by the compiler: ``` `u32` is not a ULE type ``` at a sized
/// field, ``` `String` is not a VarULE type ``` at the last one, each with a note on what
/// to write instead.
///
/// # Example
///
/// ```
/// use tessel::ule::VarULE;
///
/// #[derive(VarULE)]
/// #[repr(C, packed)]
/// struct Named {
///     id: u8,
///     name: str,
/// }
///
/// let named = Named::parse_bytes(b"\x07tessel").unwrap();
/// assert_eq!((named.id, &named.name), (7, "tessel"));
/// assert_eq!(named.as_bytes(), b"\x07tessel"); // the bytes it was read from
/// assert!(Named::parse_bytes(b"").is_err()); // no room for `id`
/// assert!(Named::parse_bytes(b"\x07\xFF").is_err()); // not UTF-8
/// ```
#[proc_macro_derive(VarULE)]
pub fn varule_derive(item: TokenStream) -> TokenStream {
    bridge::expand(Macro::VarUleDerive, TokenStream::new(), item)
}

/// `#[make_ule(Name)]`: keeps the struct or `#[repr(u8)]` enum and adds its unaligned
/// twin `Name`, with the `ULE` and `AsULE` impls that store the type's values as bytes.
///
/// Written `#[make_ule(Name)]` after `use tessel::make_ule;`, or
/// `#[tessel::make_ule(Name)]`. The argument is the twin's name: one identifier.
///
/// # What it generates
///
/// On a struct without generic parameters (named or tuple fields, at least one):
///
/// - the struct itself, without the `tessel::` options below;
/// - `impl tessel::ule::AsULE for Type`, converting field by field;
/// - the twin `struct Name`, with the struct's visibility and one field per field, each the
///   field type's `AsULE::ULE` form with the field's visibility: `#[repr(transparent)]`
///   for one field, `#[repr(C, packed)]` otherwise, deriving `Copy`, `Clone`, `PartialEq`
///   and `Eq`;
/// - `tessel::ule::ULE` for the twin, as [`derive(ULE)`](ULE) writes it;
/// - `PartialOrd` and `Ord` for the twin, comparing as the converted values compare (so
///   the struct must implement `Ord`), unless `#[tessel::skip_derive(Ord)]`;
/// - `Hash` for the twin (its bytes), with `#[tessel::derive(Hash)]`;
/// - `tessel::maps::TesselMapKV` for the struct, unless
///   `#[tessel::skip_derive(TesselMapKV)]`;
/// - `Debug` for the twin, printing the converted value (so the struct must implement
///   `Debug`), with `#[tessel::derive(Debug)]`.
///
/// Every field type must implement `AsULE`: the primitive types, `char`, arrays, and
/// types that `#[make_ule]` itself handled. The table of field types and their ULE forms
/// is in the documentation of `tessel::ule`.
///
/// On a `#[repr(u8)]` enum whose variants have no fields and explicit integer
/// discriminants that fill a range within 0 to 255 (`A = 3, B = 4, C = 5`):
///
/// - the enum itself, without the `tessel::` options;
/// - the twin `struct Name(u8)`, `#[repr(transparent)]`, deriving `Copy`, `Clone`,
///   `PartialEq`, `Eq` and, unless `#[tessel::skip_derive(Ord)]`, `Ord` and `PartialOrd`
///   (by discriminant);
/// - `tessel::ule::ULE` for the twin, accepting exactly the discriminants;
/// - `impl tessel::ule::AsULE for Type`;
/// - `pub(crate) fn new_from_u8(value: u8) -> Option<Self>` on the enum. The twin's byte
///   is private to the enum's module; code there that writes a byte outside the range
///   into a twin makes `from_unaligned` panic rather than produce an invalid enum;
/// - `TesselMapKV` and `Debug` as for a struct, and `Hash` of the byte with
///   `#[tessel::derive(Hash)]`.
///
/// # Options
///
/// Attributes on the item, written after `#[make_ule(..)]`; the macro takes them off:
///
/// | Attribute | Effect |
/// |---|---|
/// | `#[tessel::derive(Debug)]` | `Debug` for the twin, printing as the value it holds |
/// | `#[tessel::derive(Hash)]` | `Hash` for the twin, of its bytes |
/// | `#[tessel::skip_derive(Ord)]` | no ordering for the twin (the type then needs no `Ord`) |
/// | `#[tessel::skip_derive(TesselMapKV)]` | no `TesselMapKV` impl |
///
/// Several words may share one list: `#[tessel::derive(Debug, Hash)]`.
///
/// # Errors
///
/// Each is one compile error. The argument and the item:
///
/// | Message | At |
/// |---|---|
/// | `unexpected end of input, expected identifier` | the attribute (no name given) |
/// | ``expected identifier, found keyword `type` `` | the keyword |
/// | `expected identifier` | a token that is no identifier |
/// | `unexpected token` | what follows the name |
/// | `#[make_ule] must be applied to a struct without any generics` | the generics |
/// | `#[make_ule] must be applied to a struct` | a union |
///
/// The options:
///
/// | Message | At |
/// |---|---|
/// | `#[tessel::derive(..)] takes in a comma separated list of identifiers` (or `skip_derive`, `format`) | the attribute |
/// | `Found unknown or duplicate attribute for #[make_ule]` | the attribute |
/// | `Found unknown derive attribute for #[make_ule]: #[tessel::derive(Foo)]` | the word |
/// | `Found unknown derive attribute for #[make_ule]: #[tessel::skip_derive(Foo)]` | the word |
/// | `Found unknown derive attribute for #[make_ule]: #[tessel::format(..)]` | the argument |
/// | `Can only specify a single VarTesselFormat via #[tessel::format(..)]` | the second one |
/// | `#[make_ule] does not support #[tessel::derive(Serialize, Deserialize)]` | the item |
///
/// These errors replace the whole output. An option written before `#[make_ule(..)]`, or
/// on an item without it, is answered by the option itself with
/// `#[tessel::derive(..)] is an option of #[make_ule(..)] and #[make_varule(..)]: write it
/// on the item, after that attribute` (or `skip_derive`), at the option; the item is kept.
///
/// Structs and enums (the macro sees the item before `#[cfg]` is applied, so a field or
/// variant carrying `#[cfg(..)]`, or a `#[cfg_attr(..)]` that holds `cfg`, is refused;
/// other uses of `cfg_attr`, such as docs or lints, are fine):
///
/// | Message | At |
/// |---|---|
/// | `#[make_ule] must be applied to a non-empty struct` | the item |
/// | `#[make_ule] can only be applied to #[repr(u8)] enums` | the item |
/// | `#[make_ule] cannot be applied to empty enums` | the item |
/// | `#[make_ule] can only be applied to enums with dataless variants` | the variant |
/// | `#[make_ule] must be applied to enums with explicit discriminants` | the variant |
/// | `#[make_ule] must be applied to enums with explicit integer discriminants` | the discriminant |
/// | `#[make_ule] only supports discriminants from 0 to 255` | the variant |
/// | `#[make_ule] cannot be applied to enums whose variants are switched by #[cfg]` | the variant |
/// | `#[make_ule] cannot be applied to structs whose fields are switched by #[cfg]` | the field |
/// | `#[make_ule] must be applied to enums with discriminants filling the range from a minimum to a maximum; could not find [1, 2]` | the item |
///
/// With these the item is still emitted, so other code that names it compiles. The
/// compiler reports what the generated code needs: a field type without `AsULE`
/// (``` `usize` has no unaligned form: it does not implement `AsULE` ```, at the field),
/// a struct without `Ord` (unless `skip_derive(Ord)`), or without `Debug` when
/// `derive(Debug)` is asked for.
///
/// # Examples
///
/// ```
/// use tessel::make_ule;
/// use tessel::ule::{AsULE, ULE};
///
/// #[make_ule(PointULE)]
/// #[tessel::derive(Debug, Hash)]
/// #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
/// pub struct Point {
///     pub x: i32,
///     pub tag: char,
/// }
///
/// let twin: PointULE = Point { x: -1, tag: 'z' }.to_unaligned();
/// assert_eq!(PointULE::slice_as_bytes(&[twin]), &[0xFF, 0xFF, 0xFF, 0xFF, b'z', 0, 0]);
/// assert_eq!(format!("{twin:?}"), "Point { x: -1, tag: 'z' }");
/// assert!(PointULE::parse_slice(&[0, 0, 0, 0, 0, 0xD8, 0]).is_err()); // a surrogate is no `char`
/// ```
///
/// An enum, with its ordering left out:
///
/// ```
/// use tessel::make_ule;
/// use tessel::ule::{AsULE, ULE};
///
/// #[make_ule(LevelULE)]
/// #[tessel::skip_derive(Ord)]
/// #[repr(u8)]
/// #[derive(Copy, Clone, PartialEq, Eq, Debug)]
/// enum Level {
///     Low = 1,
///     High = 2,
/// }
///
/// assert_eq!(Level::from_unaligned(Level::High.to_unaligned()), Level::High);
/// assert!(LevelULE::validate_bytes(&[1, 2]).is_ok());
/// assert!(LevelULE::validate_bytes(&[3]).is_err());
/// assert_eq!(Level::new_from_u8(1), Some(Level::Low));
/// ```
#[proc_macro_attribute]
pub fn make_ule(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(Macro::MakeUle, attr, item)
}

/// `#[make_varule(Name)]`: keeps a struct with unsized fields and adds its variable-length
/// twin `Name`, with the `VarULE` impl, the encoder, the borrowing conversion back and the
/// optional impls.
///
/// The struct may have at most one lifetime parameter (without bounds) and no type or
/// const parameters. Each field is either unsized, by its declared type:
///
/// | Field type | Stored in the twin as |
/// |---|---|
/// | `Cow<'a, str>`, `VarTesselCow<'a, str>`, `&'a str`, `String`, `Box<str>` | `str` |
/// | `Cow<'a, [T]>`, `VarTesselCow<'a, [T]>`, `&'a [T]`, `Vec<T>`, `Box<[T]>` | `[T]` |
/// | `Tessel<'a, T>` | `tessel::TesselSlice<T>` |
/// | `VarTessel<'a, T>` | `tessel::VarTesselSlice<T>` |
/// | any path type `P` with `#[tessel::varule(V)]` on the field | `V` (and `P` must implement `EncodeAsVarULE<V>` and `TesselFrom<'a, V>`) |
///
/// or sized, stored as its `AsULE::ULE` form. The types are recognised by how they are
/// written, with a single path segment (`Cow<'a, str>`, not `std::borrow::Cow<'a, str>`).
/// In a tuple struct the unsized fields must come last; in a struct with named fields
/// they may stand anywhere.
///
/// The macro generates:
///
/// - the twin `Name`, with the struct's visibility, `#[repr(C, packed)]` (or
///   `#[repr(transparent)]` for a single field): one field per sized field, in order and
///   with the same names, then one tail. With one unsized field the tail is that field,
///   under its name, as the `VarULE` type of the table above; with several it is one
///   private `tessel::ule::MultiFieldsULE` and the twin gets one `pub` getter per unsized
///   field, named as the field (`field_<i>` in a tuple struct);
/// - `unsafe impl EncodeAsVarULE<Name>` for the struct and for a reference to it, so that
///   `tessel::ule::encode_varule_to_box(&value)` and `VarTessel::from_elements` encode it;
/// - `impl TesselFrom<'a, Name>` and `impl From<&'a Name>` for the struct: the value is
///   rebuilt from the twin, borrowing its unsized fields from the twin's bytes. These
///   exist only when no field owns its data (`String`, `Vec<T>`, `Box<str>`, `Box<[T]>`);
/// - the twin's `VarULE` impl, which validates every field;
/// - by default `PartialOrd`/`Ord` for the twin (ordered as the values are, so the
///   struct must implement `Ord`), `PartialEq`/`Eq` (by bytes), `tessel::maps::TesselMapKV`
///   and `ToOwned` (giving `Box<Name>`).
///
/// Options are attributes on the struct, which the macro removes:
///
/// | Attribute | Effect |
/// |---|---|
/// | `#[tessel::derive(Debug)]` | the twin prints as the value it holds (the struct must implement `Debug`) |
/// | `#[tessel::derive(Hash)]` | the twin hashes its bytes |
/// | `#[tessel::derive(Serialize)]` | human-readable formats get the struct's form, others the twin's bytes |
/// | `#[tessel::derive(Deserialize)]` | for `Box<Name>` from either kind of format, and `&Name` borrowed from a binary one |
/// | `#[tessel::skip_derive(Ord)]` | no ordering for the twin |
/// | `#[tessel::skip_derive(TesselMapKV)]` | no `TesselMapKV` impl |
/// | `#[tessel::skip_derive(ToOwned)]` | no `ToOwned` impl |
/// | `#[tessel::skip_derive(From)]` | no `From<&Name>` impl (`TesselFrom` stays) |
/// | `#[tessel::format(F)]` | the index width of a tail of several fields: `tessel::vecs::Index8`, `Index16` (the default) or `Index32`; encoding panics when the fields do not fit |
///
/// Serde needs `tessel`'s `serde` feature. The ordering, `Debug` and the human-readable
/// form go through the conversion back: a struct with a field that owns its data has
/// none, so it must say `#[tessel::skip_derive(Ord)]` (and not ask for those); otherwise
/// the compiler reports that `TesselFrom` is not implemented for it.
///
/// ```
/// use std::borrow::Cow;
/// use tessel::ule::{encode_varule_to_box, VarULE};
/// use tessel::VarTessel;
///
/// #[tessel_derive::make_varule(PersonULE)]
/// #[derive(Debug, PartialEq, Eq, PartialOrd, Ord)]
/// pub struct Person<'a> {
///     pub age: u8,
///     pub name: Cow<'a, str>,
///     pub nicknames: VarTessel<'a, str>,
/// }
///
/// let person = Person {
///     age: 30,
///     name: Cow::Borrowed("Ada"),
///     nicknames: VarTessel::from_elements(&["A", "Countess"]),
/// };
/// let twin: Box<PersonULE> = encode_varule_to_box(&person);
/// assert_eq!(twin.name(), "Ada"); // a getter: two unsized fields share the tail
/// assert_eq!(twin.age, 30);
///
/// let bytes = twin.as_bytes();
/// let read = PersonULE::parse_bytes(bytes).unwrap(); // validated, then read in place
/// let back = Person::from(read);
/// assert_eq!(back, person);
/// assert!(matches!(back.name, Cow::Borrowed(_)));
/// assert!(PersonULE::parse_bytes(&bytes[..2]).is_err());
/// ```
///
/// A struct with one owning field, and a table of such records:
///
/// ```
/// use tessel::ule::VarULE;
///
/// #[tessel_derive::make_varule(LineULE)]
/// #[tessel::skip_derive(Ord)]
/// pub struct Line {
///     pub number: u32,
///     pub text: String,
/// }
///
/// let lines = [Line { number: 1, text: "first".into() }, Line { number: 2, text: "".into() }];
/// let table: tessel::VarTessel<LineULE> = tessel::VarTessel::from_elements(&lines);
/// let second = table.as_slice().get(1).unwrap();
/// assert_eq!((second.number.as_unsigned_int(), &second.text), (2, ""));
/// ```
///
/// # Errors
///
/// Each is one compile error. These replace the whole output:
///
/// | Message | At |
/// |---|---|
/// | `#[make_varule] must be applied to a struct without any type or const parameters and at most one lifetime` | the generics |
/// | `#[make_varule] must be applied to a struct without lifetime bounds` (`<'a: 'b>`) | the generics |
/// | `#[make_varule] must be applied to a struct` | an enum or union |
/// | `#[make_varule] must be applied to a struct with at least one field` | the item |
/// | `#[make_varule] requires its unsized fields to be at the end for tuple structs` | the first unsized field |
/// | `#[make_varule] cannot be applied to structs whose fields are switched by #[cfg]` (a field with `#[cfg(..)]`, or a `#[cfg_attr(..)]` that holds `cfg`) | the field |
/// | `#[tessel::format(..)] takes a type, such as tessel::vecs::Index32` | the attribute |
/// | `Found unknown or duplicate attribute for #[make_varule]` | the attribute |
/// | `Found unknown derive attribute for #[make_varule]: #[tessel::derive(Foo)]` (or `skip_derive`) | the word |
/// | `#[tessel::derive(..)] takes in a comma separated list of identifiers` (or `skip_derive`, `format`) | the attribute |
/// | `Can only specify a single VarTesselFormat via #[tessel::format(..)]` | the second one |
/// | `Found multiple #[tessel::varule()] on one field` | the second name |
/// | `Found unusable #[tessel::] attrs on field, only #[tessel::varule()] supported` | the attribute |
///
/// When no field is unsized, the last field is reported with the reason why it is not:
///
/// | Message | For |
/// |---|---|
/// | `Can only automatically detect corresponding VarULE types for path and reference types` | `[u8]`, `(T, U)`, ... |
/// | `Can only automatically detect corresponding VarULE types for path types with a single path segment` | `std::borrow::Cow<'a, str>` |
/// | `Can only automatically detect corresponding VarULE types for path types with none or angle bracketed generics` | `Fn(A) -> B` |
/// | `Can only automatically detect corresponding VarULE types for path types that are Cow, Tessel, VarTessel, Box, String, or Vec` | `u32`, `Cow<str>` |
/// | `Can only automatically detect corresponding VarULE types for path types with at most one lifetime and at most one generic parameter. ...` | `Cow<'a, 'b, str>` |
/// | `Cannot automatically detect corresponding VarULE type for non-str path type inside a Cow` (or `VarTesselCow`, `Box`, `reference`) | `Cow<'a, u8>` |
/// | `Cannot automatically detect corresponding VarULE type for non-slice/path type inside a Box` (or ...) | `Box<(u8, u8)>` |
///
/// One error stands among the generated items, which are still produced:
/// `Can only generate TesselFrom impls for types with lifetimes`, at the struct, when every
/// unsized field borrows but the struct has no lifetime parameter.
#[proc_macro_attribute]
pub fn make_varule(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(Macro::MakeVarule, attr, item)
}

/// `#[tessel::derive(..)]` is an option of `#[make_ule(..)]` and `#[make_varule(..)]`,
/// which take it off the item. Written where neither has done so (before the macro, or
/// on an item without one), it is answered with a compile error that says where it
/// belongs; the item itself is kept.
#[proc_macro_attribute]
pub fn derive(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(Macro::HelperDerive, attr, item)
}

/// `#[tessel::skip_derive(..)]`: an option of `#[make_ule(..)]` and `#[make_varule(..)]`;
/// elsewhere a compile error that says where it belongs, as for [`macro@derive`].
#[proc_macro_attribute]
pub fn skip_derive(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(Macro::HelperSkipDerive, attr, item)
}

/// `#[tessel::format(..)]`: an option of `#[make_varule(..)]`; elsewhere a compile error
/// that says where it belongs, as for [`macro@derive`].
#[proc_macro_attribute]
pub fn format(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(Macro::HelperFormat, attr, item)
}

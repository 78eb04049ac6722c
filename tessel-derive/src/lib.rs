//! Derives and attribute macros for the zero-copy types of the `tessel` runtime.
//!
//! `tessel` keeps values as unaligned little-endian bytes. A fixed-width type gets a
//! twin that implements `ULE` and is linked to it by `AsULE`; a type whose last part
//! has variable length gets a twin that implements `VarULE`. The macros of this crate
//! write those twins and impls:
//!
//! - `#[derive(ULE)]` on a `#[repr(C, packed)]` or `#[repr(transparent)]` struct whose
//!   fields are all ULE types implements `tessel::ule::ULE` (byte validation) for it.
//! - `#[derive(VarULE)]` on such a struct whose last field is unsized implements
//!   `tessel::ule::VarULE` for it.
//! - `#[make_ule(Name)]` on a struct, or on a `#[repr(u8)]` enum with explicit
//!   discriminants, keeps the item and adds the twin type `Name`, its `ULE` impl, the
//!   `AsULE` conversion between the two and, by default, ordering and map impls.
//! - `#[make_varule(Name)]` on a struct with one or more unsized fields (`Cow<'a, str>`,
//!   `Vec<T>`, `&'a [T]`, ...) keeps the struct and adds the twin type `Name` (which
//!   implements `VarULE`), the encoder from the struct into the twin's bytes, the
//!   borrowing conversion back and, by default, ordering, equality, map and `ToOwned`
//!   impls.
//!
//! Generated code names the runtime as `tessel`, so the crate that uses these macros
//! depends on `tessel` (whose `derive` feature re-exports them). Misuse is answered
//! with a compile error that points at the offending part of the item.
//!
//! ```
//! use tessel::ule::AsULE;
//! use tessel_derive::make_ule;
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
//!
//! The derives can also be applied by hand to a type that is already laid out as bytes:
//!
//! ```
//! #[derive(Copy, Clone, tessel_derive::ULE)]
//! #[repr(C, packed)]
//! pub struct Pair {
//!     a: u8,
//!     b: [u8; 3],
//! }
//! ```

mod bridge;

use proc_macro::TokenStream;

use crate::bridge::Macro;

/// Implements `tessel::ule::ULE` for a `#[repr(C, packed)]` or `#[repr(transparent)]`
/// struct whose fields are all ULE types.
///
/// The generated `validate_bytes` accepts a byte slice that is a whole number of
/// structs and checks every field of every element with its own type's
/// `validate_bytes`; the other methods of `ULE` keep their defaults. The struct must
/// have no generic parameters and at least one field. The macro does not check that
/// the fields are ULE types or that the layout has no padding: a field type that is
/// not `ULE` is reported by the compiler on the generated code.
///
/// ```
/// use tessel::ule::ULE;
///
/// #[derive(tessel_derive::ULE, Copy, Clone)]
/// #[repr(C, packed)]
/// struct Flags {
///     on: bool,
///     level: u8,
/// }
///
/// assert!(Flags::validate_bytes(&[1, 7, 0, 9]).is_ok());
/// assert!(Flags::validate_bytes(&[2, 7]).is_err()); // 2 is no `bool`
/// assert!(Flags::validate_bytes(&[1, 7, 0]).is_err()); // not a whole number of structs
/// ```
#[proc_macro_derive(ULE)]
pub fn ule_derive(item: TokenStream) -> TokenStream {
    bridge::expand(Macro::UleDerive, TokenStream::new(), item)
}

/// Implements `tessel::ule::VarULE` for a `#[repr(C, packed)]` or `#[repr(transparent)]`
/// struct whose last field is unsized and whose other fields are ULE types.
///
/// The sized fields take the first bytes; the last field, itself a `VarULE` type such as
/// `str` or `[T]`, takes the rest. Validation checks every field; a validated slice is
/// then read in place as a reference to the struct. Besides the impl, the derive adds
/// one constant named after the struct (`__IMPL_VarULE_FOR_<Name>_ULE_SIZE`), the size
/// of the sized fields.
///
/// ```
/// use tessel::ule::VarULE;
///
/// #[derive(tessel_derive::VarULE)]
/// #[repr(C, packed)]
/// struct Named {
///     id: u8,
///     name: str,
/// }
///
/// let named = Named::parse_bytes(b"\x07tessel").unwrap();
/// assert_eq!((named.id, &named.name), (7, "tessel"));
/// assert!(Named::parse_bytes(b"").is_err()); // no room for `id`
/// ```
#[proc_macro_derive(VarULE)]
pub fn varule_derive(item: TokenStream) -> TokenStream {
    bridge::expand(Macro::VarUleDerive, TokenStream::new(), item)
}

/// `#[make_ule(Name)]`: keeps the struct or `#[repr(u8)]` enum and adds its unaligned
/// twin `Name` with the `ULE` and `AsULE` impls.
///
/// - On a struct without generic parameters, the twin has one field per field, each the
///   field type's `AsULE::ULE` form, with the struct's and the fields' visibility. It is
///   `#[repr(transparent)]` for one field and `#[repr(C, packed)]` otherwise.
/// - On a `#[repr(u8)]` enum whose unit variants have explicit integer discriminants
///   filling a range within 0 to 255, the twin is one byte, and the enum gains
///   `pub(crate) fn new_from_u8(value: u8) -> Option<Self>`.
///
/// By default the twin is ordered as the values are (a struct must then implement
/// `Ord`), and the type implements `tessel::maps::TesselMapKV`. Options are attributes
/// on the item, which the macro removes:
///
/// | Attribute | Effect |
/// |---|---|
/// | `#[tessel::derive(Debug)]` | the twin prints as the value it holds (the type must implement `Debug`) |
/// | `#[tessel::derive(Hash)]` | the twin hashes its bytes |
/// | `#[tessel::skip_derive(Ord)]` | no ordering for the twin |
/// | `#[tessel::skip_derive(TesselMapKV)]` | no `TesselMapKV` impl |
///
/// ```
/// use tessel::ule::{AsULE, ULE};
///
/// #[tessel_derive::make_ule(LevelULE)]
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
///   under its name, as the VarULE type of the table above; with several it is one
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
/// Each misuse is one compile error at the offending code:
///
/// - "#[make_varule] must be applied to a struct without any type or const parameters and
///   at most one lifetime", at the generic parameters;
/// - "#[make_varule] must be applied to a struct without lifetime bounds", at the generic
///   parameters, for `<'a: 'b>`;
/// - "#[make_varule] must be applied to a struct", at an enum or union;
/// - "#[make_varule] must be applied to a struct with at least one field";
/// - when no field is unsized, the reason why the last field is not, at that field:
///   "Can only automatically detect corresponding VarULE types for path and reference
///   types", "... for path types with a single path segment", "... for path types with
///   none or angle bracketed generics", "... for path types that are Cow, Tessel,
///   VarTessel, Box, String, or Vec", "... for path types with at most one lifetime and
///   at most one generic parameter", or "Cannot automatically detect corresponding VarULE
///   type for non-str path type inside a Cow" (or a `VarTesselCow`, `Box`, reference;
///   "non-slice/path type" when the content is neither a path nor a slice);
/// - "#[make_varule] requires its unsized fields to be at the end for tuple structs", at
///   the first unsized field;
/// - "#[tessel::format(..)] takes a type, such as tessel::vecs::Index32", at that
///   attribute;
/// - "Can only generate TesselFrom impls for types with lifetimes", at the struct, when
///   every unsized field borrows but the struct has no lifetime (the rest is generated);
/// - for the helper attributes: "Found unknown or duplicate attribute for
///   #[make_varule]", "Found unknown derive attribute for #[make_varule]:
///   #[tessel::derive(..)]" (or `skip_derive`), "#[tessel::derive(..)] takes in a comma
///   separated list of identifiers", "Can only specify a single VarTesselFormat via
///   #[tessel::format(..)]", and on fields "Found multiple #[tessel::varule()] on one
///   field" and "Found unusable #[tessel::] attrs on field, only #[tessel::varule()]
///   supported".
#[proc_macro_attribute]
pub fn make_varule(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(Macro::MakeVarule, attr, item)
}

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
//! - `#[make_varule(Name)]` is reserved for structs with unsized fields; in this
//!   version it answers with a compile error saying that it is not available yet.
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
/// not `ULE` is reported by the compiler on the generated code. A struct whose size is
/// zero (such as one holding only `[u8; 0]`) has no bytes to check and is refused when
/// the crate is compiled, with an error that names it.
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
///   `pub(crate) fn new_from_u8(value: u8) -> Option<Self>`. The twin's byte is private
///   to the enum's module; code there that writes a byte outside the range into a twin
///   makes `from_unaligned` panic rather than produce an invalid enum.
/// - The macro sees the item before `#[cfg]` is applied, so a field or variant carrying
///   `#[cfg(..)]` (or a `#[cfg_attr(..)]` that holds `cfg`) is refused with a compile
///   error at it; other uses of `cfg_attr`, such as docs or lints, are fine.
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

/// `#[make_varule(Name)]`: not available yet; answers with a compile error once the
/// item and its argument parse.
#[proc_macro_attribute]
pub fn make_varule(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(Macro::MakeVarule, attr, item)
}

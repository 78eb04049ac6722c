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
#[proc_macro_derive(ULE)]
pub fn ule_derive(item: TokenStream) -> TokenStream {
    bridge::expand(Macro::UleDerive, TokenStream::new(), item)
}

/// Implements `tessel::ule::VarULE` for a `#[repr(C, packed)]` or `#[repr(transparent)]`
/// struct whose last field is unsized and whose other fields are ULE types.
#[proc_macro_derive(VarULE)]
pub fn varule_derive(item: TokenStream) -> TokenStream {
    bridge::expand(Macro::VarUleDerive, TokenStream::new(), item)
}

/// `#[make_ule(Name)]`: keeps the struct or `#[repr(u8)]` enum and adds its unaligned
/// twin `Name` with the `ULE` and `AsULE` impls.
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

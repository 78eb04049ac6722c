//! Zero-copy data structures that keep their values as unaligned, little-endian bytes.
//!
//! `tessel` is the runtime library of `tessel-derive`: the code that its macros generate
//! compiles against the traits and containers defined here.
//!
//! The central idea is the *ULE* ("unaligned little-endian") form of a type:
//!
//! - A fixed-width type `T` is linked by [`AsULE`](ule::AsULE) to a twin type `T::ULE`
//!   which implements [`ULE`](ule::ULE): alignment 1, no padding, and a validator that
//!   decides which byte strings are valid values. A byte slice can then be *reinterpreted*
//!   as `&[T::ULE]` after validation, without copying.
//! - A variable-length type implements [`VarULE`](ule::VarULE) (for example `str` or
//!   `[T]`), so a validated byte slice can be reinterpreted as `&Self`.
//! - [`EncodeAsVarULE`](ule::EncodeAsVarULE) writes a value into the byte form of a
//!   [`VarULE`](ule::VarULE) type.
//!
//! On top of these, [`Tessel`] is a borrowed-or-owned sequence of `T` kept in ULE form, and
//! [`TesselSlice`] is its unsized, borrowed counterpart.
//!
//! For values of variable length there are:
//!
//! - [`VarTessel`] and [`VarTesselSlice`]: a sequence of values of a [`VarULE`](ule::VarULE)
//!   type (`str`, `[u8]`, a `#[make_varule]` twin, another `VarTesselSlice`, ...) in one
//!   byte string, with an index that finds each value in constant time;
//! - [`MultiFieldsULE`](ule::MultiFieldsULE): a fixed number of variable-length fields in
//!   one byte string, which is how a `#[make_varule]` twin keeps several unsized fields;
//! - [`VarTesselCow`]: one value of a `VarULE` type, borrowed or boxed.
//!
//! Their index width is a type parameter, [`Index8`](vecs::Index8),
//! [`Index16`](vecs::Index16) (the default) or [`Index32`](vecs::Index32); the module
//! [`vecs`] describes every byte of their formats, with worked examples.
//!
//! ```
//! use tessel::VarTessel;
//!
//! // Store, for example in a file...
//! let cities: VarTessel<str> = VarTessel::from_elements(&["Oslo", "Porto", "Kraków"]);
//! let file: Vec<u8> = cities.as_bytes().to_vec();
//!
//! // ...and read back in place: one validation pass, then no copying.
//! let read = VarTessel::<str>::parse_bytes(&file).unwrap();
//! assert_eq!(read.get(2), Some("Kraków"));
//! assert!(VarTessel::<str>::parse_bytes(&file[..file.len() - 1]).is_err());
//! ```
//!
//! ```
//! use tessel::Tessel;
//!
//! let numbers: Tessel<u32> = Tessel::from_slice(&[1, 2, 0x0102_0304]);
//! let bytes = numbers.as_bytes();
//! assert_eq!(bytes, &[1, 0, 0, 0, 2, 0, 0, 0, 4, 3, 2, 1]);
//!
//! // Zero-copy: `parsed` borrows `bytes`.
//! let parsed = Tessel::<u32>::parse_bytes(bytes).unwrap();
//! assert_eq!(parsed.get(2), Some(0x0102_0304));
//! assert_eq!(parsed, numbers);
//! ```
//!
//! # Guide: a file of records, read back without copying
//!
#![cfg_attr(feature = "derive", doc = include_str!("guide.md"))]
#![cfg_attr(
    not(feature = "derive"),
    doc = "This guide uses `#[make_ule]`: build the documentation with the `derive` feature to read it.\n\n"
)]
//! # Features
//!
//! - `derive` (off by default): re-exports the derives `ULE` and `VarULE` of
//!   `tessel-derive` in [`ule`] (beside the traits of the same names) and its attribute
//!   macros `make_ule` and `make_varule` at the crate root. It also exports attribute
//!   macros named `derive`, `skip_derive` and `format` at the crate root, so that an option
//!   such as `#[tessel::derive(Debug)]` written in the wrong place is answered with an error
//!   that says where it belongs. Because of that `derive`, import from the crate root by
//!   name rather than with `use tessel::*`: a glob import would make `#[derive(..)]`
//!   ambiguous in that module.
//! - `serde` (off by default): `Serialize` and `Deserialize` for [`Tessel`],
//!   [`TesselSlice`], [`VarTessel`], [`VarTesselSlice`] and [`VarTesselCow`] (`serde` is
//!   used without its `std` feature). A human-readable format sees a sequence of the
//!   elements' values; any other format sees the container's bytes as one byte string,
//!   which `&TesselSlice`, `&VarTesselSlice`, `Tessel` and `VarTessel` borrow without
//!   copying (after validation) when the format lends its input, as binary formats
//!   reading from a byte slice do.

#![no_std]
#![deny(missing_docs)]
#![deny(unsafe_op_in_unsafe_fn)]
#![deny(clippy::undocumented_unsafe_blocks)]
#![warn(missing_debug_implementations)]

extern crate alloc;
#[cfg(test)]
extern crate std;

pub mod maps;
pub mod ule;
pub mod vecs;

mod cow;
mod from;
#[cfg(feature = "serde")]
mod serde_impls;
mod slice;
mod varslice;
mod varvec;
mod vec;

#[cfg(test)]
mod tests;

pub use crate::cow::VarTesselCow;
pub use crate::slice::{TesselIter, TesselSlice};
pub use crate::varslice::{VarTesselIter, VarTesselSlice};
pub use crate::varvec::VarTessel;
pub use crate::vec::Tessel;

/// The field types of the macro and their ULE forms: see
/// [the table](crate::ule#field-types-and-their-ule-forms).
#[cfg(feature = "derive")]
#[doc(inline)]
pub use tessel_derive::{make_ule, make_varule};
// The options of `make_ule` and `make_varule` are written `#[tessel::derive(..)]` and so
// on; these attribute macros answer such an option that no macro took off the item.
#[cfg(feature = "derive")]
#[doc(hidden)]
pub use tessel_derive::{derive, format, skip_derive};

/// Items that generated code reaches through fixed paths. Not part of the public API.
#[doc(hidden)]
pub mod __tessel_internal_reexport {
    pub use crate::from::TesselFrom;
    pub use alloc::borrow;
    pub use alloc::boxed;
    #[cfg(feature = "serde")]
    pub use serde;
}

/// The workspace README's examples, compiled and run as doctests.
#[cfg(all(doctest, feature = "derive"))]
#[doc = include_str!("../../README.md")]
pub struct ReadmeExamples;

/// The examples of this package's README.
#[cfg(all(doctest, feature = "derive"))]
#[doc = include_str!("../README.md")]
pub struct PackageReadmeExamples;

/// The examples of the macro package's README.
#[cfg(all(doctest, feature = "derive"))]
#[doc = include_str!("../../tessel-derive/README.md")]
pub struct DeriveReadmeExamples;

//! The code that `tessel-derive` generates (spec Parts 3.1, 4.1, 5.1, 5.2, 5.3, 6.2, 6.4
//! and 6.6), expanded by hand from the spec's templates, must compile against this crate
//! and behave. Each item below follows its template token for token, only reformatted.
//!
//! The templates themselves provoke some lints in the user's crate; they are allowed here
//! with the reason given, and are reported as faults of the spec.

// Part 5.2 emits `*byte < 0u8` and `value >= 0u8` when the smallest discriminant is 0.
#![allow(unused_comparisons, clippy::absurd_extreme_comparisons)]
// Part 5.2's byte check `*byte < #min || *byte > #max` and `new_from_u8`'s range test.
#![allow(clippy::manual_range_contains)]
// Part 6.4: `encode_var_ule_as_slices` never uses `cb`, and `mut dst` needs no `mut` in the
// forwarding impl and when there are no sized fields.
#![allow(unused_variables, unused_mut)]
// Part 2.1's offset chain emits empty statements (`; ;`).
#![allow(redundant_semicolons)]
// Part 4.1 names its size constant after the struct: `__IMPL_VarULE_FOR_FooULE_ULE_SIZE`.
#![allow(non_upper_case_globals)]
// Part 3.1 and 6.4 put `#[expect(clippy::indexing_slicing)]` and
// `#[expect(clippy::modulo_one)]` on code in which those lints (the first is allow-by-default)
// do not fire, and Part 5.3 / 6.6 name the lint `clippy::derive_hash_xor_eq`, which clippy
// renamed to `clippy::derived_hash_with_manual_eq` (and which does not fire either).
#![allow(unfulfilled_lint_expectations, renamed_and_removed_lints)]
// Part 4.1 transmutes a reference into `(usize, usize)`.
#![allow(
    clippy::missing_transmute_annotations,
    clippy::transmute_undefined_repr
)]
// Clippy style lints on the templates' exact tokens: `0 + size_of..()` (Part 4.1),
// `slice::from_raw_parts` cast to `*const [u8]` (Part 4.1), `as_bytes(&self)` (Part 6.6).
// (Clippy normally skips code that comes out of an external proc macro.)
#![allow(
    clippy::identity_op,
    clippy::cast_slice_from_raw_parts,
    clippy::needless_borrow
)]
// The templates use the unsafe operations of an unsafe fn without an unsafe block
// (Part 4.1), which is linted from edition 2024 on.
#![allow(unsafe_op_in_unsafe_fn)]

use std::borrow::Cow;
use std::collections::hash_map::DefaultHasher;
use std::hash::{Hash, Hasher};
use tessel::ule::{encode_varule_to_box, AsULE, EncodeAsVarULE, UleError, VarULE, ULE};
use tessel::{Tessel, TesselSlice};

fn hash_of<T: Hash + ?Sized>(value: &T) -> u64 {
    let mut hasher = DefaultHasher::new();
    value.hash(&mut hasher);
    hasher.finish()
}

/// `#[make_ule(FooULE)] #[tessel::derive(Debug, Hash)]` on the struct of Part 5.1's first
/// worked example.
#[rustfmt::skip]
mod make_ule_struct {
    // 1. the user's struct
    #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
    pub struct Foo {
        pub a: u32,
        b: char,
    }

    impl Foo {
        pub fn new(a: u32, b: char) -> Self {
            Foo { a, b }
        }
    }

    // 2. the AsULE impl
    impl tessel::ule::AsULE for Foo {
        type ULE = FooULE;
        fn to_unaligned(self) -> Self::ULE {
            FooULE {
                a: <u32 as tessel::ule::AsULE>::to_unaligned(self.a),
                b: <char as tessel::ule::AsULE>::to_unaligned(self.b),
            }
        }
        fn from_unaligned(unaligned: Self::ULE) -> Self {
            Self {
                a: <u32 as tessel::ule::AsULE>::from_unaligned(unaligned.a),
                b: <char as tessel::ule::AsULE>::from_unaligned(unaligned.b),
            }
        }
    }

    // 3. the twin
    #[repr(C, packed)]
    #[derive(Copy, Clone, PartialEq, Eq)]
    #[doc = "[`ULE`](tessel::ule::ULE) type for [`Foo`]"]
    #[allow(missing_docs)]
    pub struct FooULE {
        pub a: <u32 as tessel::ule::AsULE>::ULE,
        b: <char as tessel::ule::AsULE>::ULE,
    }

    // 4. the ULE impl (Part 3.1)
    unsafe impl tessel::ule::ULE for FooULE {
        #[inline]
        fn validate_bytes(bytes: &[u8]) -> Result<(), tessel::ule::UleError> {
            const SIZE: usize = ::core::mem::size_of::<FooULE>();
            #[expect(clippy::modulo_one)]
            if bytes.len() % SIZE != 0 {
                return Err(tessel::ule::UleError::length::<Self>(bytes.len()));
            }
            #[expect(clippy::indexing_slicing)]
            for bytes in bytes.chunks_exact(SIZE) {
                const ZERO: usize = 0; ;
                const SIZE_0: usize = ::core::mem::size_of::<<u32 as tessel::ule::AsULE>::ULE>();
                const OFFSET_0: usize = ZERO + SIZE_0;
                if let Some(bytes) = bytes.get(ZERO..ZERO + SIZE_0) {
                    <<u32 as tessel::ule::AsULE>::ULE as tessel::ule::ULE>::validate_bytes(bytes)?;
                } else {
                    return Err(tessel::ule::UleError::parse::<Self>());
                }; ;
                const SIZE_1: usize = ::core::mem::size_of::<<char as tessel::ule::AsULE>::ULE>();
                const OFFSET_1: usize = OFFSET_0 + SIZE_1;
                if let Some(bytes) = bytes.get(OFFSET_0..OFFSET_0 + SIZE_1) {
                    <<char as tessel::ule::AsULE>::ULE as tessel::ule::ULE>::validate_bytes(bytes)?;
                } else {
                    return Err(tessel::ule::UleError::parse::<Self>());
                };
                debug_assert_eq!(OFFSET_1, SIZE);
            }
            Ok(())
        }
    }

    // 5. ordering impls (Part 5.3, item 3)
    impl core::cmp::PartialOrd for FooULE {
        fn partial_cmp(&self, other: &Self) -> Option<core::cmp::Ordering> {
            Some(self.cmp(other))
        }
    }
    impl core::cmp::Ord for FooULE {
        fn cmp(&self, other: &Self) -> core::cmp::Ordering {
            let this = <Foo as tessel::ule::AsULE>::from_unaligned(*self);
            let other = <Foo as tessel::ule::AsULE>::from_unaligned(*other);
            <Foo as core::cmp::Ord>::cmp(&this, &other)
        }
    }

    // 6. hash impl (Part 5.3, item 5)
    #[expect(clippy::derive_hash_xor_eq)]
    impl core::hash::Hash for FooULE {
        fn hash<H>(&self, state: &mut H)
        where
            H: core::hash::Hasher,
        {
            state.write(<FooULE as tessel::ule::ULE>::slice_as_bytes(&[*self]));
        }
    }

    // 7. map impl (Part 5.3, item 1)
    impl<'a> tessel::maps::TesselMapKV<'a> for Foo {
        type Container = tessel::Tessel<'a, Foo>;
        type Slice = tessel::TesselSlice<Foo>;
        type GetType = FooULE;
        type OwnedType = Foo;
    }

    // 8. debug impl (Part 5.3, item 2)
    impl core::fmt::Debug for FooULE {
        fn fmt(&self, f: &mut core::fmt::Formatter) -> core::fmt::Result {
            let this = <Foo as tessel::ule::AsULE>::from_unaligned(*self);
            <Foo as core::fmt::Debug>::fmt(&this, f)
        }
    }
}

/// `#[make_ule(LetterULE)]` on an enum (Part 5.2's worked example).
#[rustfmt::skip]
mod make_ule_enum {
    #[repr(u8)]
    #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
    pub enum Letter {
        A = 0,
        B = 1,
        C = 2,
    }

    #[repr(transparent)]
    #[derive(Copy, Clone, PartialEq, Eq, Ord, PartialOrd)]
    #[doc = "[`ULE`](tessel::ule::ULE) type for Letter"]
    pub struct LetterULE(u8);

    unsafe impl tessel::ule::ULE for LetterULE {
        #[inline]
        fn validate_bytes(bytes: &[u8]) -> Result<(), tessel::ule::UleError> {
            for byte in bytes {
                if *byte < 0u8 || *byte > 2u8 {
                    return Err(tessel::ule::UleError::parse::<Self>());
                }
            }
            Ok(())
        }
    }

    impl tessel::ule::AsULE for Letter {
        type ULE = LetterULE;
        fn to_unaligned(self) -> Self::ULE {
            unsafe { ::core::mem::transmute(self) }
        }
        fn from_unaligned(other: Self::ULE) -> Self {
            unsafe { ::core::mem::transmute(other) }
        }
    }

    impl Letter {
        #[doc = r" Attempt to construct the value from its corresponding integer,"]
        #[doc = r" returning `None` if not possible"]
        pub(crate) fn new_from_u8(value: u8) -> Option<Self> {
            if value >= 0u8 && value <= 2u8 {
                unsafe { Some(::core::mem::transmute(value)) }
            } else {
                None
            }
        }
    }

    impl<'a> tessel::maps::TesselMapKV<'a> for Letter {
        type Container = tessel::Tessel<'a, Letter>;
        type Slice = tessel::TesselSlice<Letter>;
        type GetType = LetterULE;
        type OwnedType = Letter;
    }
}

/// `#[make_varule(RecordULE)] #[tessel::skip_derive(Ord, TesselMapKV)] #[tessel::derive(Hash)]`
/// on `pub struct Record<'a> { pub a: u32, pub b: Cow<'a, str> }` (Part 6.2 worked example
/// (a)); the `TesselFrom` impls are left out because that trait does not exist yet.
#[rustfmt::skip]
mod make_varule_str {
    use std::borrow::Cow;

    // 1. the user's struct
    #[derive(Clone, PartialEq, Eq, Debug)]
    pub struct Record<'a> {
        pub a: u32,
        pub b: Cow<'a, str>,
    }

    // 2. the twin
    #[repr(C, packed)]
    #[doc = "[`VarULE`](tessel::ule::VarULE) type for [`Record`]. See [`Record`] for documentation."]
    #[allow(missing_docs)]
    pub struct RecordULE {
        pub a: <u32 as tessel::ule::AsULE>::ULE,
        pub b: str,
    }

    // 4. the encoders (Part 6.4)
    unsafe impl<'a> tessel::ule::EncodeAsVarULE<RecordULE> for Record<'a> {
        fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
            unreachable!("other two methods implemented")
        }
        fn encode_var_ule_len(&self) -> usize {
            ::core::mem::size_of::<<u32 as tessel::ule::AsULE>::ULE>()
                + <str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_len(&*self.b)
        }
        fn encode_var_ule_write(&self, mut dst: &mut [u8]) {
            debug_assert_eq!(self.encode_var_ule_len(), dst.len());
            const ZERO: usize = 0; ;
            const SIZE_0: usize = ::core::mem::size_of::<<u32 as tessel::ule::AsULE>::ULE>();
            const OFFSET_0: usize = ZERO + SIZE_0;
            #[expect(clippy::indexing_slicing)]
            let out = &mut dst[ZERO..ZERO + SIZE_0];
            let unaligned = tessel::ule::AsULE::to_unaligned(self.a);
            let unaligned_slice = &[unaligned];
            let src = <<u32 as tessel::ule::AsULE>::ULE as tessel::ule::ULE>::slice_as_bytes(
                unaligned_slice,
            );
            out.copy_from_slice(src); ;
            #[expect(clippy::indexing_slicing)]
            let out = &mut dst[OFFSET_0..];
            <str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_write(&*self.b, out)
        }
    }
    unsafe impl<'a> tessel::ule::EncodeAsVarULE<RecordULE> for &'_ Record<'a> {
        fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
            unreachable!("other two methods implemented")
        }
        fn encode_var_ule_len(&self) -> usize {
            (**self).encode_var_ule_len()
        }
        fn encode_var_ule_write(&self, mut dst: &mut [u8]) {
            (**self).encode_var_ule_write(dst)
        }
    }

    // 6. the VarULE impl (Part 4.1)
    const __IMPL_VarULE_FOR_RecordULE_ULE_SIZE: usize =
        0 + ::core::mem::size_of::<<u32 as tessel::ule::AsULE>::ULE>();
    unsafe impl tessel::ule::VarULE for RecordULE {
        #[inline]
        fn validate_bytes(bytes: &[u8]) -> Result<(), tessel::ule::UleError> {
            debug_assert_eq!(OFFSET_0, __IMPL_VarULE_FOR_RecordULE_ULE_SIZE);
            let Some(last_field_bytes) = bytes.get(OFFSET_0..) else {
                return Err(tessel::ule::UleError::parse::<Self>());
            };
            const ZERO: usize = 0; ;
            const SIZE_0: usize = ::core::mem::size_of::<<u32 as tessel::ule::AsULE>::ULE>();
            const OFFSET_0: usize = ZERO + SIZE_0;
            if let Some(bytes) = bytes.get(ZERO..ZERO + SIZE_0) {
                <<u32 as tessel::ule::AsULE>::ULE as tessel::ule::ULE>::validate_bytes(bytes)?;
            } else {
                return Err(tessel::ule::UleError::parse::<Self>());
            };
            <str as tessel::ule::VarULE>::validate_bytes(last_field_bytes)?;
            Ok(())
        }
        #[inline]
        unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self {
            let unsized_bytes = bytes.get_unchecked(__IMPL_VarULE_FOR_RecordULE_ULE_SIZE..);
            let unsized_ref = <str as tessel::ule::VarULE>::from_bytes_unchecked(unsized_bytes);
            let (_ptr, metadata): (usize, usize) = ::core::mem::transmute(unsized_ref);
            let entire_struct_as_slice: *const [u8] =
                ::core::slice::from_raw_parts(bytes.as_ptr(), metadata);
            &*(entire_struct_as_slice as *const Self)
        }
    }

    // 8. equality (Part 6.6, item 1)
    impl core::cmp::PartialEq for RecordULE {
        fn eq(&self, other: &Self) -> bool {
            <Self as tessel::ule::VarULE>::as_bytes(&self)
                == <Self as tessel::ule::VarULE>::as_bytes(&other)
        }
    }
    impl core::cmp::Eq for RecordULE {}

    // 13. ToOwned (Part 6.6, item 7)
    impl tessel::__tessel_internal_reexport::borrow::ToOwned for RecordULE {
        type Owned = tessel::__tessel_internal_reexport::boxed::Box<Self>;
        fn to_owned(&self) -> Self::Owned {
            tessel::ule::encode_varule_to_box(self)
        }
    }

    // 14. Hash (Part 6.6, item 8)
    #[expect(clippy::derive_hash_xor_eq)]
    impl core::hash::Hash for RecordULE {
        fn hash<H>(&self, state: &mut H)
        where
            H: core::hash::Hasher,
        {
            state.write(<RecordULE as tessel::ule::VarULE>::as_bytes(&self));
        }
    }

    impl RecordULE {
        // Hand-written helper for the tests: reads the packed sized field by value.
        pub fn a(&self) -> u32 {
            <u32 as tessel::ule::AsULE>::from_unaligned(self.a)
        }
    }
}

/// `#[make_varule(SeriesULE)] #[tessel::skip_derive(Ord, TesselMapKV)]` on
/// `pub struct Series<'a> { pub id: char, pub values: Tessel<'a, u16> }`, whose tail is a
/// `TesselSlice`.
#[rustfmt::skip]
mod make_varule_tessel {
    use tessel::Tessel;

    #[derive(Clone, Debug)]
    pub struct Series<'a> {
        pub id: char,
        pub values: Tessel<'a, u16>,
    }

    #[repr(C, packed)]
    #[doc = "[`VarULE`](tessel::ule::VarULE) type for [`Series`]. See [`Series`] for documentation."]
    #[allow(missing_docs)]
    pub struct SeriesULE {
        pub id: <char as tessel::ule::AsULE>::ULE,
        pub values: tessel::TesselSlice<u16>,
    }

    unsafe impl<'a> tessel::ule::EncodeAsVarULE<SeriesULE> for Series<'a> {
        fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
            unreachable!("other two methods implemented")
        }
        fn encode_var_ule_len(&self) -> usize {
            ::core::mem::size_of::<<char as tessel::ule::AsULE>::ULE>()
                + <tessel::TesselSlice<u16> as tessel::ule::EncodeAsVarULE<
                    tessel::TesselSlice<u16>,
                >>::encode_var_ule_len(&*self.values)
        }
        fn encode_var_ule_write(&self, mut dst: &mut [u8]) {
            debug_assert_eq!(self.encode_var_ule_len(), dst.len());
            const ZERO: usize = 0; ;
            const SIZE_0: usize = ::core::mem::size_of::<<char as tessel::ule::AsULE>::ULE>();
            const OFFSET_0: usize = ZERO + SIZE_0;
            #[expect(clippy::indexing_slicing)]
            let out = &mut dst[ZERO..ZERO + SIZE_0];
            let unaligned = tessel::ule::AsULE::to_unaligned(self.id);
            let unaligned_slice = &[unaligned];
            let src = <<char as tessel::ule::AsULE>::ULE as tessel::ule::ULE>::slice_as_bytes(
                unaligned_slice,
            );
            out.copy_from_slice(src); ;
            #[expect(clippy::indexing_slicing)]
            let out = &mut dst[OFFSET_0..];
            <tessel::TesselSlice<u16> as tessel::ule::EncodeAsVarULE<tessel::TesselSlice<u16>>>::encode_var_ule_write(&*self.values, out)
        }
    }
    unsafe impl<'a> tessel::ule::EncodeAsVarULE<SeriesULE> for &'_ Series<'a> {
        fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
            unreachable!("other two methods implemented")
        }
        fn encode_var_ule_len(&self) -> usize {
            (**self).encode_var_ule_len()
        }
        fn encode_var_ule_write(&self, mut dst: &mut [u8]) {
            (**self).encode_var_ule_write(dst)
        }
    }

    const __IMPL_VarULE_FOR_SeriesULE_ULE_SIZE: usize =
        0 + ::core::mem::size_of::<<char as tessel::ule::AsULE>::ULE>();
    unsafe impl tessel::ule::VarULE for SeriesULE {
        #[inline]
        fn validate_bytes(bytes: &[u8]) -> Result<(), tessel::ule::UleError> {
            debug_assert_eq!(OFFSET_0, __IMPL_VarULE_FOR_SeriesULE_ULE_SIZE);
            let Some(last_field_bytes) = bytes.get(OFFSET_0..) else {
                return Err(tessel::ule::UleError::parse::<Self>());
            };
            const ZERO: usize = 0; ;
            const SIZE_0: usize = ::core::mem::size_of::<<char as tessel::ule::AsULE>::ULE>();
            const OFFSET_0: usize = ZERO + SIZE_0;
            if let Some(bytes) = bytes.get(ZERO..ZERO + SIZE_0) {
                <<char as tessel::ule::AsULE>::ULE as tessel::ule::ULE>::validate_bytes(bytes)?;
            } else {
                return Err(tessel::ule::UleError::parse::<Self>());
            };
            <tessel::TesselSlice<u16> as tessel::ule::VarULE>::validate_bytes(last_field_bytes)?;
            Ok(())
        }
        #[inline]
        unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self {
            let unsized_bytes = bytes.get_unchecked(__IMPL_VarULE_FOR_SeriesULE_ULE_SIZE..);
            let unsized_ref =
                <tessel::TesselSlice<u16> as tessel::ule::VarULE>::from_bytes_unchecked(
                    unsized_bytes,
                );
            let (_ptr, metadata): (usize, usize) = ::core::mem::transmute(unsized_ref);
            let entire_struct_as_slice: *const [u8] =
                ::core::slice::from_raw_parts(bytes.as_ptr(), metadata);
            &*(entire_struct_as_slice as *const Self)
        }
    }

    impl core::cmp::PartialEq for SeriesULE {
        fn eq(&self, other: &Self) -> bool {
            <Self as tessel::ule::VarULE>::as_bytes(&self)
                == <Self as tessel::ule::VarULE>::as_bytes(&other)
        }
    }
    impl core::cmp::Eq for SeriesULE {}

    impl tessel::__tessel_internal_reexport::borrow::ToOwned for SeriesULE {
        type Owned = tessel::__tessel_internal_reexport::boxed::Box<Self>;
        fn to_owned(&self) -> Self::Owned {
            tessel::ule::encode_varule_to_box(self)
        }
    }
}

/// `#[make_varule(BlobULE)] #[tessel::skip_derive(Ord, TesselMapKV)]` on
/// `pub struct Blob { pub bytes: Vec<u8> }`: one owning unsized field and no sized field,
/// so the twin is transparent and the encoder has no sized part.
#[rustfmt::skip]
mod make_varule_vec {
    #[derive(Clone, Debug)]
    pub struct Blob {
        pub bytes: Vec<u8>,
    }

    #[repr(transparent)]
    #[doc = "[`VarULE`](tessel::ule::VarULE) type for [`Blob`]. See [`Blob`] for documentation."]
    #[allow(missing_docs)]
    pub struct BlobULE {
        pub bytes: [u8],
    }

    unsafe impl tessel::ule::EncodeAsVarULE<BlobULE> for Blob {
        fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
            unreachable!("other two methods implemented")
        }
        fn encode_var_ule_len(&self) -> usize {
            <[u8] as tessel::ule::EncodeAsVarULE<[u8]>>::encode_var_ule_len(&*self.bytes)
        }
        fn encode_var_ule_write(&self, mut dst: &mut [u8]) {
            debug_assert_eq!(self.encode_var_ule_len(), dst.len());
            const ZERO: usize = 0;
            #[expect(clippy::indexing_slicing)]
            let out = &mut dst[ZERO..];
            <[u8] as tessel::ule::EncodeAsVarULE<[u8]>>::encode_var_ule_write(&*self.bytes, out)
        }
    }
    unsafe impl tessel::ule::EncodeAsVarULE<BlobULE> for &'_ Blob {
        fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
            unreachable!("other two methods implemented")
        }
        fn encode_var_ule_len(&self) -> usize {
            (**self).encode_var_ule_len()
        }
        fn encode_var_ule_write(&self, mut dst: &mut [u8]) {
            (**self).encode_var_ule_write(dst)
        }
    }

    const __IMPL_VarULE_FOR_BlobULE_ULE_SIZE: usize = 0;
    unsafe impl tessel::ule::VarULE for BlobULE {
        #[inline]
        fn validate_bytes(bytes: &[u8]) -> Result<(), tessel::ule::UleError> {
            debug_assert_eq!(ZERO, __IMPL_VarULE_FOR_BlobULE_ULE_SIZE);
            let Some(last_field_bytes) = bytes.get(ZERO..) else {
                return Err(tessel::ule::UleError::parse::<Self>());
            };
            const ZERO: usize = 0;
            <[u8] as tessel::ule::VarULE>::validate_bytes(last_field_bytes)?;
            Ok(())
        }
        #[inline]
        unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self {
            let unsized_bytes = bytes.get_unchecked(__IMPL_VarULE_FOR_BlobULE_ULE_SIZE..);
            let unsized_ref = <[u8] as tessel::ule::VarULE>::from_bytes_unchecked(unsized_bytes);
            let (_ptr, metadata): (usize, usize) = ::core::mem::transmute(unsized_ref);
            let entire_struct_as_slice: *const [u8] =
                ::core::slice::from_raw_parts(bytes.as_ptr(), metadata);
            &*(entire_struct_as_slice as *const Self)
        }
    }

    impl core::cmp::PartialEq for BlobULE {
        fn eq(&self, other: &Self) -> bool {
            <Self as tessel::ule::VarULE>::as_bytes(&self)
                == <Self as tessel::ule::VarULE>::as_bytes(&other)
        }
    }
    impl core::cmp::Eq for BlobULE {}

    impl tessel::__tessel_internal_reexport::borrow::ToOwned for BlobULE {
        type Owned = tessel::__tessel_internal_reexport::boxed::Box<Self>;
        fn to_owned(&self) -> Self::Owned {
            tessel::ule::encode_varule_to_box(self)
        }
    }
}

use make_ule_enum::{Letter, LetterULE};
use make_ule_struct::{Foo, FooULE};
use make_varule_str::{Record, RecordULE};
use make_varule_tessel::{Series, SeriesULE};
use make_varule_vec::{Blob, BlobULE};

#[test]
fn make_ule_struct_round_trips() {
    let values = [
        Foo::new(0, '\0'),
        Foo::new(u32::MAX, '\u{10FFFF}'),
        Foo::new(7, 'é'),
    ];
    for v in values {
        assert_eq!(Foo::from_unaligned(v.to_unaligned()), v);
    }
    assert_eq!(core::mem::size_of::<FooULE>(), 7);
    assert_eq!(core::mem::align_of::<FooULE>(), 1);
    let tessel: Tessel<Foo> = Tessel::from_slice(&values);
    let bytes = tessel.as_bytes();
    assert_eq!(&bytes[..7], &[0, 0, 0, 0, 0, 0, 0]);
    assert_eq!(&bytes[7..14], &[0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10]);
    let parsed = Tessel::<Foo>::parse_bytes(bytes).unwrap();
    assert_eq!(parsed.to_vec(), values);
    assert_eq!(parsed.get(2), Some(Foo::new(7, 'é')));
    assert_eq!(
        format!("{:?}", parsed.as_ule_slice()[2]),
        "Foo { a: 7, b: 'é' }"
    );
    // Ordering through the user's type; hashing of the bytes.
    let (lo, hi) = (
        Foo::new(1, 'z').to_unaligned(),
        Foo::new(256, 'a').to_unaligned(),
    );
    assert!(lo < hi);
    assert_eq!(hash_of(&lo), hash_of(&Foo::new(1, 'z').to_unaligned()));
    assert_eq!(FooULE::slice_as_bytes(&[lo]), &[1, 0, 0, 0, b'z', 0, 0]);
}

#[test]
fn make_ule_struct_validation() {
    assert_eq!(
        FooULE::validate_bytes(&[0; 8]),
        Err(UleError::length::<FooULE>(8))
    );
    // A surrogate in the `char` field of the second element.
    let mut bytes = vec![0u8; 14];
    bytes[11..14].copy_from_slice(&[0x00, 0xD8, 0x00]);
    assert_eq!(
        FooULE::validate_bytes(&bytes),
        Err(UleError::parse::<tessel::ule::CharULE>())
    );
    assert!(TesselSlice::<Foo>::parse_bytes(&bytes).is_err());
    assert!(FooULE::validate_bytes(&[]).is_ok());
}

#[test]
fn make_ule_enum_round_trips() {
    for letter in [Letter::A, Letter::B, Letter::C] {
        assert_eq!(Letter::from_unaligned(letter.to_unaligned()), letter);
        assert_eq!(Letter::new_from_u8(letter as u8), Some(letter));
    }
    assert_eq!(Letter::new_from_u8(3), None);
    let parsed = Tessel::<Letter>::parse_bytes(&[2, 0, 1]).unwrap();
    assert_eq!(parsed.to_vec(), [Letter::C, Letter::A, Letter::B]);
    assert_eq!(
        Tessel::<Letter>::parse_bytes(&[0, 3]).unwrap_err(),
        UleError::parse::<LetterULE>()
    );
    assert!(Letter::A.to_unaligned() < Letter::C.to_unaligned());
}

#[test]
fn make_varule_struct_with_str_tail() {
    let record = Record {
        a: 0x0102_0304,
        b: Cow::Borrowed("héllo"),
    };
    assert_eq!(
        EncodeAsVarULE::<RecordULE>::encode_var_ule_len(&record),
        4 + 6
    );
    let boxed: Box<RecordULE> = encode_varule_to_box(&record);
    assert_eq!(boxed.a(), 0x0102_0304);
    assert_eq!(&boxed.b, "héllo");
    let bytes = boxed.as_bytes().to_vec();
    assert_eq!(&bytes[..4], &[4, 3, 2, 1]);
    assert_eq!(&bytes[4..], "héllo".as_bytes());

    // Zero-copy parse.
    let parsed = RecordULE::parse_bytes(&bytes).unwrap();
    assert_eq!(parsed.as_bytes().as_ptr(), bytes.as_ptr());
    assert_eq!(core::mem::size_of_val(parsed), bytes.len());
    assert!(parsed == &*boxed);
    assert_eq!(hash_of(parsed), hash_of(&*boxed));

    // Owned copies through the provided `to_boxed` and the generated `ToOwned`.
    let copy = parsed.to_boxed();
    assert_eq!(copy.as_bytes(), &bytes[..]);
    let owned: Box<RecordULE> = parsed.to_owned();
    assert_eq!(&owned.b, "héllo");
    // Through a reference, too.
    let by_ref: Box<RecordULE> = encode_varule_to_box(&&record);
    assert!(by_ref == boxed);

    // Validation.
    assert_eq!(
        RecordULE::parse_bytes(&bytes[..3]).err(),
        Some(UleError::parse::<RecordULE>())
    );
    assert!(RecordULE::parse_bytes(&bytes[..4]).is_ok_and(|r| r.b.is_empty()));
    let mut bad = bytes.clone();
    bad[4] = 0xFF;
    assert_eq!(
        RecordULE::parse_bytes(&bad).err(),
        Some(UleError::parse::<str>())
    );
}

#[test]
fn make_varule_struct_with_tessel_tail() {
    let series = Series {
        id: 'Σ',
        values: Tessel::from_slice(&[1, 0xFFFF, 300]),
    };
    let boxed: Box<SeriesULE> = encode_varule_to_box(&series);
    assert_eq!(boxed.values.to_vec(), [1, 0xFFFF, 300]);
    assert_eq!(boxed.values.len(), 3);
    assert_eq!(
        boxed.as_bytes(),
        &[0xA3, 0x03, 0x00, 1, 0, 0xFF, 0xFF, 0x2C, 0x01]
    );
    let bytes = boxed.as_bytes().to_vec();
    let parsed = SeriesULE::parse_bytes(&bytes).unwrap();
    assert!(parsed == &*boxed);
    assert_eq!(parsed.values.get(2), Some(300));
    let owned = parsed.to_owned();
    assert_eq!(owned.values.get(1), Some(0xFFFF));
    assert!(SeriesULE::parse_bytes(&bytes[..8]).is_err());
    let borrowed_values = Tessel::<u16>::parse_bytes(&bytes[3..]).unwrap();
    let again: Box<SeriesULE> = encode_varule_to_box(&Series {
        id: 'Σ',
        values: borrowed_values,
    });
    assert!(again == boxed);
}

#[test]
fn make_varule_struct_with_only_a_vec() {
    let blob = Blob {
        bytes: vec![9, 8, 7],
    };
    let boxed: Box<BlobULE> = encode_varule_to_box(&blob);
    assert_eq!(&boxed.bytes, &[9, 8, 7]);
    let parsed = BlobULE::parse_bytes(&[]).unwrap();
    assert!(parsed.bytes.is_empty());
    let empty: Box<BlobULE> = encode_varule_to_box(&Blob { bytes: vec![] });
    assert!(&*empty == parsed);
    let owned: Box<BlobULE> = boxed.to_owned();
    assert!(owned.bytes == boxed.bytes);
    assert_eq!(boxed.to_boxed().bytes.len(), 3);
}

#[test]
fn map_kv_types_resolve() {
    fn container_of<'a, K: tessel::maps::TesselMapKV<'a> + ?Sized>() -> &'static str {
        core::any::type_name::<K::Container>()
    }
    assert!(container_of::<Foo>().contains("Tessel"));
    assert!(container_of::<Letter>().contains("Tessel"));
    assert!(container_of::<u32>().contains("Tessel"));
}

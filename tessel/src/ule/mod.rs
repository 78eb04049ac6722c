//! Traits for unaligned little-endian (ULE) representations of data, and the ULE types of
//! the primitive types.
//!
//! - [`ULE`]: a fixed-width type with alignment 1 whose valid byte strings can be checked;
//!   a validated `&[u8]` is reinterpreted as `&[Self]`.
//! - [`AsULE`]: links an ordinary (aligned) type to its [`ULE`] twin.
//! - [`VarULE`]: an unsized type with alignment 1 whose validated bytes are reinterpreted
//!   as `&Self`.
//! - [`EncodeAsVarULE`]: writes a value into the byte form of a [`VarULE`] type.
//! - [`MultiFieldsULE`]: several variable-length fields in one [`VarULE`] value.
//!
//! # Field types and their ULE forms
//!
//! A field of a `#[make_ule]` struct is written as its ordinary type `T`, and the twin
//! stores it as `<T as AsULE>::ULE`. A field of a `#[derive(ULE)]` or `#[derive(VarULE)]`
//! struct is stored as it is written, so it is written in the ULE column.
//!
//! | field type `T` | `<T as AsULE>::ULE` | valid bytes |
//! |---|---|---|
//! | `u8`, `i8` | itself | any |
//! | `bool` | itself | `0` and `1` |
//! | `u16`, `i16` | [`LeBytes<2>`] | any |
//! | `u32`, `i32`, `f32` | [`LeBytes<4>`] | any |
//! | `u64`, `i64`, `f64` | [`LeBytes<8>`] | any |
//! | `u128`, `i128` | [`LeBytes<16>`] | any |
//! | `char` | [`CharULE`] | a Unicode scalar value, in 3 bytes |
//! | `[T; N]` | `[T::ULE; N]` | those of each element |
//! | a struct with `#[make_ule(FooULE)]` | `FooULE` | those of each field |
//! | a `#[repr(u8)]` enum with `#[make_ule(FooULE)]` | `FooULE` (one byte) | the discriminants |
//! | `usize`, `isize` | none: their width depends on the target | use `u32` or `u64` |
//!
//! Every multi-byte value is stored little-endian. The unsized last field of a
//! `#[derive(VarULE)]` struct is a [`VarULE`] type: `str`, `[T]` of a ULE type `T`,
//! [`TesselSlice<T>`](crate::TesselSlice) or another such struct.

mod chars;
mod encode;
mod error;
mod multi;
mod plain;

use alloc::boxed::Box;
use core::mem;

pub use self::encode::{encode_varule_to_box, EncodeAsVarULE};
pub use self::error::UleError;
pub use self::multi::MultiFieldsULE;

/// The field types of the derive and their ULE forms: see
/// [the table](crate::ule#field-types-and-their-ule-forms).
#[cfg(feature = "derive")]
#[doc(inline)]
pub use tessel_derive::{VarULE, ULE};

/// `N` bytes that hold a multi-byte integer or float in little-endian order.
///
/// This is the [`ULE`] type of `u16`, `u32`, `u64`, `u128`, of their signed counterparts
/// and of `f32` and `f64` (`LeBytes<2>` for 16-bit types, `LeBytes<4>` for 32-bit
/// types and so on). Every byte pattern is valid.
///
/// Equality and hashing are those of the bytes. There is no ordering: the same bytes order
/// differently as a signed integer, an unsigned integer and a float; convert with
/// [`AsULE::from_unaligned`] to compare values.
///
/// ```
/// use tessel::ule::{AsULE, LeBytes};
///
/// let ule: LeBytes<4> = (-2_i32).to_unaligned();
/// assert_eq!(ule.0, [0xFE, 0xFF, 0xFF, 0xFF]);
/// assert_eq!(ule.as_signed_int(), -2);
/// assert_eq!(ule.as_unsigned_int(), 0xFFFF_FFFE);
/// ```
#[repr(transparent)]
#[derive(Copy, Clone, PartialEq, Eq, Hash, Debug)]
pub struct LeBytes<const N: usize>(pub [u8; N]);

/// A `char` stored in three little-endian bytes.
///
/// Only Unicode scalar values are valid: code points up to `U+10FFFF` except the surrogates
/// `U+D800..=U+DFFF`. Equality and hashing are those of the bytes (which is that of the
/// code point), and the ordering is that of the `char`s.
///
/// ```
/// use tessel::ule::{AsULE, CharULE, ULE};
///
/// let ule = 'é'.to_unaligned();
/// assert_eq!(ule.as_bytes(), &[0xE9, 0, 0]);
/// assert_eq!(ule.to_char(), 'é');
///
/// assert!(CharULE::parse_slice(&[0x00, 0xD8, 0x00]).is_err()); // a surrogate
/// assert!(CharULE::parse_slice(&[0x00, 0x00, 0x11]).is_err()); // above U+10FFFF
/// ```
#[repr(transparent)]
#[derive(Copy, Clone, PartialEq, Eq, Hash)]
pub struct CharULE([u8; 3]);

/// A fixed-width type whose values are stored as unaligned bytes and whose valid byte
/// strings can be recognised.
///
/// A byte slice that [`validate_bytes`](ULE::validate_bytes) accepts can be reinterpreted
/// as a slice of `Self` without copying ([`parse_slice`](ULE::parse_slice)), and a slice of
/// `Self` can be viewed as its bytes ([`slice_as_bytes`](ULE::slice_as_bytes)).
///
/// # Safety
///
/// Unsafe code relies on the following for every implementation; violating any of them
/// is undefined behaviour:
///
/// 1. `Self` has an alignment of 1 byte (`align_of::<Self>() == 1`).
/// 2. `Self` contains no padding and no uninitialized bytes, and no interior mutability
///    (no `UnsafeCell`): every value is `size_of::<Self>()` initialized bytes that change
///    only through exclusive access.
/// 3. `validate_bytes` returns `Ok` only if `bytes.len()` is a whole multiple of
///    `size_of::<Self>()` (for a zero-sized type: only if `bytes` is empty) **and** every
///    consecutive chunk of `size_of::<Self>()` bytes is the representation of a valid value
///    of `Self`. It must return `Err` for every other input.
/// 4. `validate_bytes` is sound for any input: it must never cause undefined behaviour,
///    and it should report failures with an `Err` rather than by panicking.
/// 5. The provided methods are either left as they are, or overridden with implementations
///    that behave exactly like the defaults.
///
/// Not a safety requirement, but expected: if `Self` implements `PartialEq`, two values are
/// equal exactly when their bytes are equal (derived `PartialEq` over ULE fields does this).
///
/// Zero-sized implementors are allowed but of little use: only the empty byte slice is
/// valid for them, so a slice of them always parses as empty.
#[diagnostic::on_unimplemented(
    message = "`{Self}` is not a ULE type",
    label = "not a ULE type",
    note = "a field of a `#[derive(ULE)]` or `#[derive(VarULE)]` struct is stored as it is, so it must be a ULE type: \
            write a type by its unaligned form, `<u32 as AsULE>::ULE` (that is `LeBytes<4>`) for a `u32`",
    note = "for a struct or enum of your own, `#[make_ule(Name)]` generates a ULE twin `Name`"
)]
pub unsafe trait ULE: Sized + Copy + 'static {
    /// Checks that `bytes` is a whole number of valid values of `Self`.
    ///
    /// # Errors
    ///
    /// [`UleError::InvalidLength`] when the length is not a multiple of the size of
    /// `Self`, and an error (usually [`UleError::ParseError`]) when some value is invalid.
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError>;

    /// Validates `bytes` and reinterprets them as a slice of `Self`, without copying.
    ///
    /// # Errors
    ///
    /// The error of [`validate_bytes`](ULE::validate_bytes).
    #[inline]
    fn parse_slice(bytes: &[u8]) -> Result<&[Self], UleError> {
        Self::validate_bytes(bytes)?;
        // SAFETY: `validate_bytes` accepted `bytes`, which is the precondition.
        Ok(unsafe { Self::slice_from_bytes_unchecked(bytes) })
    }

    /// Reinterprets `bytes` as a slice of `Self` without checking them.
    ///
    /// The result covers exactly the memory of `bytes`.
    ///
    /// # Safety
    ///
    /// `bytes` must be accepted by [`validate_bytes`](ULE::validate_bytes).
    #[inline]
    #[must_use]
    unsafe fn slice_from_bytes_unchecked(bytes: &[u8]) -> &[Self] {
        let size = mem::size_of::<Self>();
        debug_assert!(if size == 0 {
            bytes.is_empty()
        } else {
            bytes.len() % size == 0
        });
        let len = bytes.len().checked_div(size).unwrap_or(0);
        // SAFETY: by the caller's promise the bytes are `len` valid values of `Self` back
        // to back (and `len * size == bytes.len()`); `Self` has alignment 1, so the pointer
        // is aligned; the memory is borrowed for the returned lifetime and is not mutated
        // while the shared borrow lives.
        unsafe { core::slice::from_raw_parts(bytes.as_ptr().cast::<Self>(), len) }
    }

    /// Views a slice of `Self` as its bytes, without copying.
    #[inline]
    fn slice_as_bytes(slice: &[Self]) -> &[u8] {
        // SAFETY: `Self` has no padding, no uninitialized bytes and no interior mutability,
        // so the `size_of_val(slice)` bytes behind `slice` are initialized and immutable for
        // the duration of the borrow; `u8` has alignment 1.
        unsafe { core::slice::from_raw_parts(slice.as_ptr().cast::<u8>(), mem::size_of_val(slice)) }
    }
}

/// A type that converts to and from an unaligned twin type implementing [`ULE`].
///
/// `T::ULE` stores the value of a `T` in an unaligned, little-endian form, so that
/// sequences of `T` can be kept as bytes (see [`Tessel`](crate::Tessel)).
///
/// ```
/// use tessel::ule::AsULE;
///
/// let ule = 0x1234_u16.to_unaligned();
/// assert_eq!(ule.0, [0x34, 0x12]);
/// assert_eq!(u16::from_unaligned(ule), 0x1234);
/// ```
#[diagnostic::on_unimplemented(
    message = "`{Self}` has no unaligned form: it does not implement `AsULE`",
    label = "no `AsULE` impl",
    note = "fixed-width integers and floats, `bool`, `char` and arrays of them implement `AsULE`; \
            `usize` and `isize` do not, since their width depends on the target: use `u32` or `u64`",
    note = "for a struct or enum of your own, `#[make_ule(Name)]` implements `AsULE` with a generated twin `Name`"
)]
pub trait AsULE {
    /// The unaligned twin of `Self`.
    type ULE: ULE;

    /// Converts `self` to its unaligned form.
    fn to_unaligned(self) -> Self::ULE;

    /// Converts an unaligned value back to `Self`.
    fn from_unaligned(unaligned: Self::ULE) -> Self;
}

/// An unsized type whose values are stored as unaligned bytes and whose valid byte strings
/// can be recognised.
///
/// A byte slice that [`validate_bytes`](VarULE::validate_bytes) accepts can be
/// reinterpreted as `&Self` without copying ([`parse_bytes`](VarULE::parse_bytes)), and a
/// `&Self` can be viewed as its bytes ([`as_bytes`](VarULE::as_bytes)).
///
/// Implemented here for `str`, for `[T]` where `T: ULE`, for
/// [`TesselSlice<T>`](crate::TesselSlice), [`VarTesselSlice<T>`](crate::VarTesselSlice)
/// and [`MultiFieldsULE`]; `derive(VarULE)` implements it for packed structs whose last
/// field is a `VarULE` type.
///
/// # Safety
///
/// Unsafe code relies on the following for every implementation; violating any of them
/// is undefined behaviour:
///
/// 1. Every value of `Self` has an alignment of 1 byte (`align_of_val(v) == 1`).
/// 2. `Self` contains no padding and no uninitialized bytes, and no interior mutability
///    (no `UnsafeCell`).
/// 3. `validate_bytes` returns `Ok` only if `bytes` is the representation of a valid value
///    of `Self`, that is exactly when calling `from_bytes_unchecked` on them is sound. It
///    must return `Err` for every other input.
/// 4. `validate_bytes` is sound for any input: it must never cause undefined behaviour,
///    and it should report failures with an `Err` rather than by panicking.
/// 5. For bytes that `validate_bytes` accepts, `from_bytes_unchecked` returns a reference
///    to exactly those bytes: its address is `bytes.as_ptr()` and
///    `size_of_val(result) == bytes.len()`. Consequently `as_bytes` of the result gives back
///    the same bytes, and they are again accepted by `validate_bytes`.
/// 6. The provided methods are either left as they are, or overridden with implementations
///    that behave exactly like the defaults.
///
/// Not a safety requirement, but expected: if `Self` implements `PartialEq`, two values are
/// equal exactly when their bytes ([`as_bytes`](VarULE::as_bytes)) are equal.
#[diagnostic::on_unimplemented(
    message = "`{Self}` is not a VarULE type",
    label = "not a VarULE type",
    note = "VarULE types are unsized: `str`, `[T]` of a ULE type `T`, `TesselSlice<T>`, \
            and `#[repr(C, packed)]` structs with `#[derive(VarULE)]` whose last field is one of these",
    note = "an owned container is stored by its unsized form: `str` for a `String`, `[T]` for a `Vec<T>`"
)]
pub unsafe trait VarULE: 'static {
    /// Checks that `bytes` is the representation of a valid value of `Self`.
    ///
    /// # Errors
    ///
    /// An error that names the type whose bytes are invalid, when `bytes` are not a
    /// valid `Self`.
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError>;

    /// Reinterprets `bytes` as a `Self` without checking them.
    ///
    /// # Safety
    ///
    /// `bytes` must be accepted by [`validate_bytes`](VarULE::validate_bytes).
    unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self;

    /// Validates `bytes` and reinterprets them as a `Self`, without copying.
    ///
    /// # Errors
    ///
    /// The error of [`validate_bytes`](VarULE::validate_bytes).
    #[inline]
    fn parse_bytes(bytes: &[u8]) -> Result<&Self, UleError> {
        Self::validate_bytes(bytes)?;
        // SAFETY: `validate_bytes` accepted `bytes`, which is the precondition.
        let this = unsafe { Self::from_bytes_unchecked(bytes) };
        debug_assert_eq!(mem::size_of_val(this), bytes.len());
        Ok(this)
    }

    /// Views `self` as its bytes, without copying.
    #[inline]
    fn as_bytes(&self) -> &[u8] {
        // SAFETY: `Self` has no padding, no uninitialized bytes and no interior mutability,
        // so the `size_of_val(self)` bytes starting at `self` are initialized and immutable
        // for the duration of the borrow; `u8` has alignment 1.
        unsafe { core::slice::from_raw_parts(core::ptr::from_ref::<Self>(self).cast::<u8>(), mem::size_of_val(self)) }
    }

    /// Copies `self` into a newly allocated box.
    #[inline]
    fn to_boxed(&self) -> Box<Self> {
        let bytes: Box<[u8]> = Box::from(self.as_bytes());
        // SAFETY: the bytes are a copy of the bytes of a valid `Self`, which by contract
        // point 5 are accepted by `validate_bytes`.
        unsafe { box_from_bytes_unchecked(bytes) }
    }
}

// SAFETY:
// 1., 2. `str` has alignment 1, no padding and no interior mutability.
// 3., 4. Validation accepts exactly the valid UTF-8 byte strings, and never panics.
// 5. `from_utf8_unchecked` keeps the address and the length.
// 6. `to_boxed` is overridden with an equivalent: it copies the same bytes into a box.
unsafe impl VarULE for str {
    #[inline]
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        core::str::from_utf8(bytes)
            .map(|_| ())
            .map_err(|_| UleError::parse::<str>())
    }

    #[inline]
    unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self {
        // SAFETY: the caller promises that `validate_bytes` accepted `bytes`, so they are
        // valid UTF-8.
        unsafe { core::str::from_utf8_unchecked(bytes) }
    }

    #[inline]
    fn to_boxed(&self) -> Box<Self> {
        Box::from(self)
    }
}

// SAFETY:
// 1., 2. `[T]` has the alignment of `T`, which is 1, and no padding or interior mutability
//    because `T: ULE` has none and slice elements follow each other without gaps.
// 3., 4. Validation is that of `T`: a whole number of valid values, sound for any input.
// 5. `slice_from_bytes_unchecked` returns a slice covering exactly `bytes` (ULE contract).
// 6. `to_boxed` is overridden with an equivalent: it copies the same values into a box.
unsafe impl<T: ULE> VarULE for [T] {
    #[inline]
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        T::validate_bytes(bytes)
    }

    #[inline]
    unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self {
        // SAFETY: the caller promises that `validate_bytes`, i.e. `T::validate_bytes`,
        // accepted `bytes`.
        unsafe { T::slice_from_bytes_unchecked(bytes) }
    }

    #[inline]
    fn to_boxed(&self) -> Box<Self> {
        Box::from(self)
    }
}

/// Converts a box of bytes into a box of the `VarULE` type that they represent.
///
/// # Safety
///
/// `bytes` must be accepted by `V::validate_bytes`.
pub(crate) unsafe fn box_from_bytes_unchecked<V: VarULE + ?Sized>(bytes: Box<[u8]>) -> Box<V> {
    let len = bytes.len();
    let raw: *mut [u8] = Box::into_raw(bytes);
    let data: *mut u8 = raw.cast::<u8>();
    // SAFETY: `raw` comes from `Box::into_raw`, so it points to `len` initialized bytes
    // that nothing else accesses; the caller promises that they are valid for `V`. The
    // shared reference made here is used only to compute `fat` below and is dead before
    // the memory is owned by a box again.
    let this: &V = unsafe { V::from_bytes_unchecked(&*raw) };
    let fat: *const V = this;
    // Contract point 5 and 1 of `VarULE`, checked because the allocation's layout must
    // match exactly for `Box<V>` to free it correctly. A failure is a bug in an unsafe impl.
    assert!(
        fat.cast::<u8>() == data.cast_const() && mem::size_of_val(this) == len && mem::align_of_val(this) == 1,
        "VarULE::from_bytes_unchecked of {} broke its contract",
        core::any::type_name::<V>()
    );
    // `fat` carries the metadata of `V` but the provenance of a shared reference, under
    // which the memory must not be written or freed; take the pointer part from `data`
    // instead, which has the provenance of the box.
    let ptr: *mut V = with_data_pointer(fat, data);
    // SAFETY: `ptr` has the address and provenance of the allocation made by the
    // `Box<[u8]>` (global allocator, layout `(len, 1)`) and the metadata under which `V`'s
    // value is `len` bytes with alignment 1 (checked above), so `Box<V>` frees it with the
    // same layout. The bytes are a valid `V` and are owned by nothing else now.
    unsafe { Box::from_raw(ptr) }
}

/// Returns a pointer with the metadata of `fat` and the address and provenance of `data`.
///
/// `fat` must have the same address as `data`; then this is what the unstable
/// `<*const T>::with_metadata_of` does.
fn with_data_pointer<V: ?Sized>(fat: *const V, data: *mut u8) -> *mut V {
    let mut ptr: *mut V = fat.cast_mut();
    let word: *mut *mut u8 = (&raw mut ptr).cast::<*mut u8>();
    // SAFETY: every pointer, thin or wide, is at least one pointer-sized, pointer-aligned
    // word and (in the layout that rustc uses, which `set_ptr_value` in the standard
    // library has relied on) begins with its data pointer. That layout is checked here
    // before it is relied on: the first word must hold the address of `fat`, which the
    // caller made equal to `data`. Reading it as a pointer is a read of a `Copy` value.
    let first = unsafe { word.read() };
    assert!(
        first.cast_const() == fat.cast::<u8>(),
        "unexpected layout of a pointer to {}",
        core::any::type_name::<V>()
    );
    // SAFETY: `word` points to the data-pointer word of the local `ptr` (checked above);
    // overwriting it with a pointer of the same address changes only its provenance.
    unsafe { word.write(data) };
    ptr
}

//! ULE impls for the primitive types, and [`LeBytes`].

use super::{AsULE, LeBytes, UleError, ULE};
use core::mem;

/// Checks that `len` bytes are a whole number of values of `T` (for a zero-sized `T`: that
/// there are no bytes at all).
#[inline]
pub(crate) fn check_length<T>(len: usize) -> Result<(), UleError> {
    let size = mem::size_of::<T>();
    let whole = if size == 0 { len == 0 } else { len % size == 0 };
    if whole {
        Ok(())
    } else {
        Err(UleError::length::<T>(len))
    }
}

impl<const N: usize> LeBytes<N> {
    /// The bytes, in little-endian order.
    #[inline]
    #[must_use]
    pub const fn as_bytes(&self) -> &[u8; N] {
        &self.0
    }

    /// Reinterprets a byte slice as a slice of `LeBytes<N>`, dropping trailing bytes
    /// that do not form a whole value.
    ///
    /// ```
    /// use tessel::ule::LeBytes;
    ///
    /// let values = LeBytes::<2>::from_bytes_truncating(&[1, 0, 2, 0, 9]);
    /// assert_eq!(values.len(), 2);
    /// assert_eq!(values[1].as_unsigned_int(), 2);
    /// ```
    #[inline]
    #[must_use]
    pub fn from_bytes_truncating(bytes: &[u8]) -> &[Self] {
        let whole = if N == 0 { 0 } else { bytes.len() - bytes.len() % N };
        let bytes = bytes.get(..whole).unwrap_or_default();
        // SAFETY: `bytes` is a whole number of `N`-byte chunks, and every byte pattern is a
        // valid `LeBytes<N>`, so `validate_bytes` accepts it.
        unsafe { Self::slice_from_bytes_unchecked(bytes) }
    }
}

impl<const N: usize> Default for LeBytes<N> {
    #[inline]
    fn default() -> Self {
        LeBytes([0; N])
    }
}

// SAFETY: `LeBytes<N>` is `repr(transparent)` over `[u8; N]`: alignment 1, no padding,
// no interior mutability. Every byte pattern is valid, so checking the length is all that
// validation needs, and `check_length` never panics. The provided methods are kept.
unsafe impl<const N: usize> ULE for LeBytes<N> {
    #[inline]
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        check_length::<Self>(bytes.len())
    }
}

macro_rules! int_ule {
    ($size:literal: $unsigned:ty, $signed:ty) => {
        impl LeBytes<$size> {
            #[doc = concat!("The value as a `", stringify!($unsigned), "`.")]
            #[inline]
            pub const fn as_unsigned_int(&self) -> $unsigned {
                <$unsigned>::from_le_bytes(self.0)
            }

            #[doc = concat!("The value as an `", stringify!($signed), "`.")]
            #[inline]
            pub const fn as_signed_int(&self) -> $signed {
                <$signed>::from_le_bytes(self.0)
            }

            #[doc = concat!("The little-endian bytes of a `", stringify!($unsigned), "`.")]
            #[inline]
            pub const fn from_unsigned_int(value: $unsigned) -> Self {
                LeBytes(value.to_le_bytes())
            }

            #[doc = concat!("The little-endian bytes of an `", stringify!($signed), "`.")]
            #[inline]
            pub const fn from_signed_int(value: $signed) -> Self {
                LeBytes(value.to_le_bytes())
            }
        }

        impl From<$unsigned> for LeBytes<$size> {
            #[inline]
            fn from(value: $unsigned) -> Self {
                Self::from_unsigned_int(value)
            }
        }

        impl From<$signed> for LeBytes<$size> {
            #[inline]
            fn from(value: $signed) -> Self {
                Self::from_signed_int(value)
            }
        }

        impl AsULE for $unsigned {
            type ULE = LeBytes<$size>;
            #[inline]
            fn to_unaligned(self) -> Self::ULE {
                LeBytes(self.to_le_bytes())
            }
            #[inline]
            fn from_unaligned(unaligned: Self::ULE) -> Self {
                <$unsigned>::from_le_bytes(unaligned.0)
            }
        }

        impl AsULE for $signed {
            type ULE = LeBytes<$size>;
            #[inline]
            fn to_unaligned(self) -> Self::ULE {
                LeBytes(self.to_le_bytes())
            }
            #[inline]
            fn from_unaligned(unaligned: Self::ULE) -> Self {
                <$signed>::from_le_bytes(unaligned.0)
            }
        }
    };
}

int_ule!(2: u16, i16);
int_ule!(4: u32, i32);
int_ule!(8: u64, i64);
int_ule!(16: u128, i128);

macro_rules! float_ule {
    ($size:literal: $float:ty) => {
        impl AsULE for $float {
            type ULE = LeBytes<$size>;
            /// Stores the bit pattern (including NaN payloads) little-endian.
            #[inline]
            fn to_unaligned(self) -> Self::ULE {
                LeBytes(self.to_le_bytes())
            }
            #[inline]
            fn from_unaligned(unaligned: Self::ULE) -> Self {
                <$float>::from_le_bytes(unaligned.0)
            }
        }
    };
}

float_ule!(4: f32);
float_ule!(8: f64);

// SAFETY: `u8` has size 1, alignment 1, no padding, and every byte is a valid value, so
// every slice is valid. The provided methods are kept.
unsafe impl ULE for u8 {
    #[inline]
    fn validate_bytes(_bytes: &[u8]) -> Result<(), UleError> {
        Ok(())
    }
}

// SAFETY: `i8` has size 1, alignment 1, no padding, and every byte is a valid value, so
// every slice is valid. The provided methods are kept.
unsafe impl ULE for i8 {
    #[inline]
    fn validate_bytes(_bytes: &[u8]) -> Result<(), UleError> {
        Ok(())
    }
}

// SAFETY: `bool` has size 1, alignment 1 and no padding; its only valid bytes are 0 and
// 1, and validation rejects every other byte. The provided methods are kept.
unsafe impl ULE for bool {
    #[inline]
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        if bytes.iter().all(|&b| b <= 1) {
            Ok(())
        } else {
            Err(UleError::parse::<bool>())
        }
    }
}

// SAFETY: `[T; N]` has the alignment of `T`, which is 1, and no padding or interior
// mutability because `T` has none and array elements follow each other without gaps.
// Validation first checks that the length is a whole number of arrays (so of `T`s too) and
// then that every `T` is valid, which makes every array valid. The provided methods are kept.
unsafe impl<T: ULE, const N: usize> ULE for [T; N] {
    #[inline]
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        check_length::<Self>(bytes.len())?;
        T::validate_bytes(bytes)
    }
}

macro_rules! self_ule {
    ($($ty:ty),*) => {$(
        impl AsULE for $ty {
            type ULE = Self;
            #[inline]
            fn to_unaligned(self) -> Self::ULE {
                self
            }
            #[inline]
            fn from_unaligned(unaligned: Self::ULE) -> Self {
                unaligned
            }
        }
    )*};
}

self_ule!(u8, i8, bool);

impl<T: AsULE, const N: usize> AsULE for [T; N] {
    type ULE = [T::ULE; N];
    #[inline]
    fn to_unaligned(self) -> Self::ULE {
        self.map(T::to_unaligned)
    }
    #[inline]
    fn from_unaligned(unaligned: Self::ULE) -> Self {
        unaligned.map(T::from_unaligned)
    }
}

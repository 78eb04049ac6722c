//! The ULE type of `char`.

use super::plain::check_length;
use super::{AsULE, CharULE, UleError, ULE};
use core::cmp::Ordering;
use core::fmt;

impl CharULE {
    /// Stores `c` in its three-byte form.
    #[inline]
    #[must_use]
    pub const fn from_aligned(c: char) -> Self {
        let [b0, b1, b2, _] = (c as u32).to_le_bytes();
        CharULE([b0, b1, b2])
    }

    /// The stored `char`.
    #[inline]
    #[must_use]
    pub fn to_char(self) -> char {
        let code = u32::from_le_bytes([self.0[0], self.0[1], self.0[2], 0]);
        // Every `CharULE` holds a scalar value: it is either made from a `char` or its bytes
        // were validated. The fallback is never taken.
        debug_assert!(char::from_u32(code).is_some());
        char::from_u32(code).unwrap_or(char::REPLACEMENT_CHARACTER)
    }

    /// The three bytes, in little-endian order.
    #[inline]
    #[must_use]
    pub const fn as_bytes(&self) -> &[u8; 3] {
        &self.0
    }
}

impl fmt::Debug for CharULE {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_tuple("CharULE").field(&self.to_char()).finish()
    }
}

impl PartialOrd for CharULE {
    #[inline]
    fn partial_cmp(&self, other: &Self) -> Option<Ordering> {
        Some(self.cmp(other))
    }
}

impl Ord for CharULE {
    #[inline]
    fn cmp(&self, other: &Self) -> Ordering {
        self.to_char().cmp(&other.to_char())
    }
}

impl From<char> for CharULE {
    #[inline]
    fn from(c: char) -> Self {
        Self::from_aligned(c)
    }
}

impl From<CharULE> for char {
    #[inline]
    fn from(c: CharULE) -> Self {
        c.to_char()
    }
}

// SAFETY: `CharULE` is `repr(transparent)` over `[u8; 3]`: alignment 1, no padding, no
// interior mutability. Validation checks that the length is a multiple of 3 and that every
// three-byte chunk is a Unicode scalar value; it never panics (`chunks_exact` of a nonzero
// size, fixed-size array conversion of 3-byte chunks). The provided methods are kept.
unsafe impl ULE for CharULE {
    #[inline]
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        check_length::<Self>(bytes.len())?;
        for chunk in bytes.chunks_exact(3) {
            let code = match *chunk {
                [b0, b1, b2] => u32::from_le_bytes([b0, b1, b2, 0]),
                _ => return Err(UleError::parse::<Self>()),
            };
            if char::from_u32(code).is_none() {
                return Err(UleError::parse::<Self>());
            }
        }
        Ok(())
    }
}

impl AsULE for char {
    type ULE = CharULE;
    #[inline]
    fn to_unaligned(self) -> Self::ULE {
        CharULE::from_aligned(self)
    }
    #[inline]
    fn from_unaligned(unaligned: Self::ULE) -> Self {
        unaligned.to_char()
    }
}

//! [`TesselSlice`], the unsized, borrowed sequence of ULE values.

use crate::ule::{AsULE, UleError, VarULE, ULE};
use crate::Tessel;
use alloc::boxed::Box;
use alloc::vec::Vec;
use core::cmp::Ordering;
use core::fmt;
use core::hash::{Hash, Hasher};
use core::iter::FusedIterator;

/// A borrowed slice of `T`, stored as the unaligned values `T::ULE`.
///
/// This is an unsized type, used behind a reference (`&TesselSlice<T>`) or a box, like
/// `[T]`. Its bytes are a whole number of `T::ULE`, so it is a [`VarULE`] type, and a
/// validated byte slice can be viewed as a `&TesselSlice<T>` without copying. Elements are
/// read by value ([`get`](TesselSlice::get), [`iter`](TesselSlice::iter)), converted with
/// [`AsULE::from_unaligned`].
///
/// Comparison, ordering, hashing and debug output are those of the sequence of `T` values.
///
/// ```
/// use tessel::TesselSlice;
///
/// let bytes = [0x01, 0x00, 0xFF, 0xFF];
/// let slice = TesselSlice::<i16>::parse_bytes(&bytes).unwrap();
/// assert_eq!(slice.len(), 2);
/// assert_eq!(slice.get(1), Some(-1));
/// assert_eq!(slice.iter().collect::<Vec<_>>(), [1, -1]);
/// assert_eq!(slice.as_bytes(), &bytes);
/// ```
#[repr(transparent)]
pub struct TesselSlice<T: AsULE>([T::ULE]);

impl<T: AsULE> TesselSlice<T> {
    /// An empty slice.
    #[inline]
    #[must_use]
    pub const fn new_empty() -> &'static Self {
        Self::from_ule_slice(&[])
    }

    /// Views a slice of ULE values as a `TesselSlice`.
    #[inline]
    pub const fn from_ule_slice(slice: &[T::ULE]) -> &Self {
        // SAFETY: `TesselSlice<T>` is `repr(transparent)` over `[T::ULE]`, so the two have
        // the same layout and pointer metadata (the length); the cast keeps both the
        // address and the length, and the lifetime is carried over unchanged.
        unsafe { &*(core::ptr::from_ref::<[T::ULE]>(slice) as *const Self) }
    }

    /// Converts a boxed slice of ULE values into a boxed `TesselSlice`.
    #[inline]
    #[must_use]
    pub fn from_boxed_ule_slice(slice: Box<[T::ULE]>) -> Box<Self> {
        let raw: *mut [T::ULE] = Box::into_raw(slice);
        // SAFETY: same layout as in `from_ule_slice`, so the allocation made for the box of
        // `[T::ULE]` has exactly the layout that `Box<Self>` frees; ownership moves over.
        unsafe { Box::from_raw(raw as *mut Self) }
    }

    /// Validates `bytes` as a whole number of `T::ULE` values and views them as a
    /// `TesselSlice`, without copying.
    ///
    /// # Errors
    ///
    /// The error of `T::ULE`'s [`validate_bytes`](ULE::validate_bytes): a length that is
    /// not a whole number of values, or an invalid value.
    #[inline]
    pub fn parse_bytes(bytes: &[u8]) -> Result<&Self, UleError> {
        T::ULE::parse_slice(bytes).map(Self::from_ule_slice)
    }

    /// The ULE values.
    #[inline]
    pub const fn as_ule_slice(&self) -> &[T::ULE] {
        &self.0
    }

    /// The bytes of the ULE values.
    #[inline]
    pub fn as_bytes(&self) -> &[u8] {
        T::ULE::slice_as_bytes(&self.0)
    }

    /// The number of elements.
    #[inline]
    pub const fn len(&self) -> usize {
        self.0.len()
    }

    /// Whether there are no elements.
    #[inline]
    pub const fn is_empty(&self) -> bool {
        self.0.is_empty()
    }

    /// The element at `index`, or `None` if `index` is out of bounds.
    #[inline]
    pub fn get(&self, index: usize) -> Option<T> {
        self.0.get(index).copied().map(T::from_unaligned)
    }

    /// The first element, or `None` if the slice is empty.
    #[inline]
    pub fn first(&self) -> Option<T> {
        self.0.first().copied().map(T::from_unaligned)
    }

    /// The last element, or `None` if the slice is empty.
    #[inline]
    pub fn last(&self) -> Option<T> {
        self.0.last().copied().map(T::from_unaligned)
    }

    /// An iterator over the elements, by value.
    #[inline]
    pub fn iter(&self) -> TesselIter<'_, T> {
        TesselIter { inner: self.0.iter() }
    }

    /// The elements, converted into a vector.
    #[inline]
    pub fn to_vec(&self) -> Vec<T> {
        self.iter().collect()
    }

    /// A [`Tessel`] that borrows this slice.
    #[inline]
    pub const fn as_tessel(&self) -> Tessel<'_, T> {
        Tessel::new_borrowed(&self.0)
    }
}

// SAFETY:
// 1., 2. `TesselSlice<T>` is `repr(transparent)` over `[T::ULE]`, and `T::ULE: ULE` has
//    alignment 1, no padding and no interior mutability, hence so has the slice.
// 3., 4. Validation is that of `T::ULE`: a whole number of valid values, sound for any input.
// 5. `slice_from_bytes_unchecked` returns a slice covering exactly `bytes` (ULE contract),
//    and `from_ule_slice` keeps its address and length.
// 6. `to_boxed` is overridden with an equivalent: it copies the same bytes into a box.
unsafe impl<T: AsULE + 'static> VarULE for TesselSlice<T> {
    #[inline]
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        T::ULE::validate_bytes(bytes)
    }

    #[inline]
    unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self {
        // SAFETY: the caller promises that `validate_bytes`, i.e. `T::ULE::validate_bytes`,
        // accepted `bytes`.
        Self::from_ule_slice(unsafe { T::ULE::slice_from_bytes_unchecked(bytes) })
    }

    #[inline]
    fn to_boxed(&self) -> Box<Self> {
        Self::from_boxed_ule_slice(Box::from(&self.0))
    }
}

impl<T: AsULE> Default for &TesselSlice<T> {
    #[inline]
    fn default() -> Self {
        TesselSlice::from_ule_slice(&[])
    }
}

impl<T: AsULE> AsRef<TesselSlice<T>> for TesselSlice<T> {
    #[inline]
    fn as_ref(&self) -> &TesselSlice<T> {
        self
    }
}

impl<T: AsULE + fmt::Debug> fmt::Debug for TesselSlice<T> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_list().entries(self.iter()).finish()
    }
}

impl<T: AsULE + PartialEq> PartialEq for TesselSlice<T> {
    #[inline]
    fn eq(&self, other: &Self) -> bool {
        self.len() == other.len() && self.iter().eq(other.iter())
    }
}

impl<T: AsULE + Eq> Eq for TesselSlice<T> {}

impl<T: AsULE + PartialEq> PartialEq<[T]> for TesselSlice<T> {
    #[inline]
    fn eq(&self, other: &[T]) -> bool {
        self.len() == other.len() && self.iter().zip(other).all(|(a, b)| a == *b)
    }
}

impl<T: AsULE + PartialOrd> PartialOrd for TesselSlice<T> {
    #[inline]
    fn partial_cmp(&self, other: &Self) -> Option<Ordering> {
        self.iter().partial_cmp(other.iter())
    }
}

impl<T: AsULE + Ord> Ord for TesselSlice<T> {
    #[inline]
    fn cmp(&self, other: &Self) -> Ordering {
        self.iter().cmp(other.iter())
    }
}

impl<T: AsULE + Hash> Hash for TesselSlice<T> {
    fn hash<H: Hasher>(&self, state: &mut H) {
        state.write_usize(self.len());
        for item in self {
            item.hash(state);
        }
    }
}

impl<'a, T: AsULE> IntoIterator for &'a TesselSlice<T> {
    type Item = T;
    type IntoIter = TesselIter<'a, T>;
    #[inline]
    fn into_iter(self) -> Self::IntoIter {
        self.iter()
    }
}

/// An iterator over the elements of a [`TesselSlice`], by value.
///
/// Made by [`TesselSlice::iter`].
pub struct TesselIter<'a, T: AsULE> {
    inner: core::slice::Iter<'a, T::ULE>,
}

impl<T: AsULE> Clone for TesselIter<'_, T> {
    #[inline]
    fn clone(&self) -> Self {
        TesselIter {
            inner: self.inner.clone(),
        }
    }
}

impl<T: AsULE> fmt::Debug for TesselIter<'_, T> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_struct("TesselIter")
            .field("remaining", &self.inner.len())
            .finish()
    }
}

impl<T: AsULE> Iterator for TesselIter<'_, T> {
    type Item = T;

    #[inline]
    fn next(&mut self) -> Option<T> {
        self.inner.next().copied().map(T::from_unaligned)
    }

    #[inline]
    fn size_hint(&self) -> (usize, Option<usize>) {
        self.inner.size_hint()
    }

    #[inline]
    fn nth(&mut self, n: usize) -> Option<T> {
        self.inner.nth(n).copied().map(T::from_unaligned)
    }
}

impl<T: AsULE> DoubleEndedIterator for TesselIter<'_, T> {
    #[inline]
    fn next_back(&mut self) -> Option<T> {
        self.inner.next_back().copied().map(T::from_unaligned)
    }
}

impl<T: AsULE> ExactSizeIterator for TesselIter<'_, T> {}

impl<T: AsULE> FusedIterator for TesselIter<'_, T> {}

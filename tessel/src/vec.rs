//! [`Tessel`], the borrowed-or-owned sequence of ULE values.

use crate::ule::{AsULE, UleError, ULE};
use crate::{TesselIter, TesselSlice};
use alloc::vec::Vec;
use core::borrow::Borrow;
use core::cmp::Ordering;
use core::fmt;
use core::hash::{Hash, Hasher};
use core::ops::Deref;

/// A sequence of `T`, stored as the unaligned values `T::ULE`, that either borrows its
/// data (for example from a byte buffer, without copying) or owns it.
///
/// `Tessel` dereferences to [`TesselSlice<T>`], which gives the read access (`len`, `get`,
/// `iter`, ...). Comparison, ordering, hashing and debug output are those of the sequence
/// of `T` values, whether borrowed or owned.
///
/// ```
/// use tessel::Tessel;
///
/// let owned: Tessel<'static, char> = Tessel::from_slice(&['a', 'ß', '😀']);
/// assert!(owned.is_owned());
///
/// let bytes = owned.as_bytes();
/// let borrowed = Tessel::<char>::parse_bytes(bytes).unwrap();
/// assert!(!borrowed.is_owned());
/// assert_eq!(borrowed, owned);
/// assert_eq!(borrowed.iter().collect::<String>(), "aß😀");
/// ```
pub struct Tessel<'a, T: AsULE> {
    repr: Repr<'a, T>,
}

enum Repr<'a, T: AsULE> {
    Borrowed(&'a [T::ULE]),
    Owned(Vec<T::ULE>),
}

impl<'a, T: AsULE> Tessel<'a, T> {
    /// An empty sequence, which allocates nothing.
    #[inline]
    #[must_use]
    pub const fn new() -> Self {
        Self::new_borrowed(&[])
    }

    /// A sequence that borrows `slice`.
    #[inline]
    pub const fn new_borrowed(slice: &'a [T::ULE]) -> Self {
        Tessel {
            repr: Repr::Borrowed(slice),
        }
    }

    /// A sequence that owns `vec`.
    #[inline]
    #[must_use]
    pub fn new_owned(vec: Vec<T::ULE>) -> Self {
        Tessel { repr: Repr::Owned(vec) }
    }

    /// An owned sequence of the given elements, converted to their ULE form.
    #[inline]
    pub fn from_slice(elements: &[T]) -> Tessel<'static, T>
    where
        T: Clone,
    {
        Tessel::new_owned(elements.iter().cloned().map(T::to_unaligned).collect())
    }

    /// Validates `bytes` as a whole number of `T::ULE` values and borrows them, without
    /// copying.
    ///
    /// # Errors
    ///
    /// The error of `T::ULE`'s [`validate_bytes`](ULE::validate_bytes): a length that is
    /// not a whole number of values, or an invalid value.
    #[inline]
    pub fn parse_bytes(bytes: &'a [u8]) -> Result<Self, UleError> {
        T::ULE::parse_slice(bytes).map(Self::new_borrowed)
    }

    /// The bytes of the ULE values.
    #[inline]
    #[must_use]
    pub fn as_bytes(&self) -> &[u8] {
        T::ULE::slice_as_bytes(self.as_ule_slice())
    }

    /// The ULE values.
    #[inline]
    #[must_use]
    pub fn as_ule_slice(&self) -> &[T::ULE] {
        match &self.repr {
            Repr::Borrowed(slice) => slice,
            Repr::Owned(vec) => vec,
        }
    }

    /// The sequence as a [`TesselSlice`] (the same as dereferencing).
    #[inline]
    #[must_use]
    pub fn as_slice(&self) -> &TesselSlice<T> {
        TesselSlice::from_ule_slice(self.as_ule_slice())
    }

    /// The borrowed data with its full lifetime, or `None` if the data is owned.
    #[inline]
    #[must_use]
    pub fn as_maybe_borrowed(&self) -> Option<&'a TesselSlice<T>> {
        match self.repr {
            Repr::Borrowed(slice) => Some(TesselSlice::from_ule_slice(slice)),
            Repr::Owned(_) => None,
        }
    }

    /// Whether the data is owned (rather than borrowed).
    #[inline]
    #[must_use]
    pub fn is_owned(&self) -> bool {
        matches!(self.repr, Repr::Owned(_))
    }

    /// The same sequence, owning its data (copied if it was borrowed).
    #[inline]
    #[must_use]
    pub fn into_owned(self) -> Tessel<'static, T> {
        Tessel::new_owned(self.into_ule_vec())
    }

    /// The ULE values as a vector (copied if they were borrowed).
    #[inline]
    #[must_use]
    pub fn into_ule_vec(self) -> Vec<T::ULE> {
        match self.repr {
            Repr::Borrowed(slice) => slice.to_vec(),
            Repr::Owned(vec) => vec,
        }
    }

    /// The owned vector of ULE values, for modification; borrowed data is copied first.
    #[inline]
    pub fn to_mut_ule_vec(&mut self) -> &mut Vec<T::ULE> {
        if let Repr::Borrowed(slice) = self.repr {
            self.repr = Repr::Owned(slice.to_vec());
        }
        match &mut self.repr {
            Repr::Owned(vec) => vec,
            // Made owned just above.
            Repr::Borrowed(_) => unreachable!(),
        }
    }

    /// Appends an element, copying borrowed data first.
    #[inline]
    pub fn push(&mut self, value: T) {
        self.to_mut_ule_vec().push(value.to_unaligned());
    }
}

impl<T: AsULE> Deref for Tessel<'_, T> {
    type Target = TesselSlice<T>;
    #[inline]
    fn deref(&self) -> &TesselSlice<T> {
        self.as_slice()
    }
}

impl<T: AsULE> AsRef<TesselSlice<T>> for Tessel<'_, T> {
    #[inline]
    fn as_ref(&self) -> &TesselSlice<T> {
        self.as_slice()
    }
}

impl<T: AsULE> Borrow<TesselSlice<T>> for Tessel<'_, T> {
    #[inline]
    fn borrow(&self) -> &TesselSlice<T> {
        self.as_slice()
    }
}

impl<T: AsULE> Clone for Tessel<'_, T> {
    #[inline]
    fn clone(&self) -> Self {
        match &self.repr {
            Repr::Borrowed(slice) => Tessel::new_borrowed(slice),
            Repr::Owned(vec) => Tessel::new_owned(vec.clone()),
        }
    }
}

impl<T: AsULE> Default for Tessel<'_, T> {
    #[inline]
    fn default() -> Self {
        Self::new()
    }
}

impl<T: AsULE + fmt::Debug> fmt::Debug for Tessel<'_, T> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "Tessel(")?;
        fmt::Debug::fmt(self.as_slice(), f)?;
        write!(f, ")")
    }
}

impl<'b, T: AsULE + PartialEq> PartialEq<Tessel<'b, T>> for Tessel<'_, T> {
    #[inline]
    fn eq(&self, other: &Tessel<'b, T>) -> bool {
        self.as_slice() == other.as_slice()
    }
}

impl<T: AsULE + Eq> Eq for Tessel<'_, T> {}

impl<T: AsULE + PartialEq> PartialEq<[T]> for Tessel<'_, T> {
    #[inline]
    fn eq(&self, other: &[T]) -> bool {
        self.as_slice() == other
    }
}

impl<T: AsULE + PartialEq> PartialEq<&[T]> for Tessel<'_, T> {
    #[inline]
    fn eq(&self, other: &&[T]) -> bool {
        self.as_slice() == *other
    }
}

impl<T: AsULE + PartialOrd> PartialOrd for Tessel<'_, T> {
    #[inline]
    fn partial_cmp(&self, other: &Self) -> Option<Ordering> {
        self.as_slice().partial_cmp(other.as_slice())
    }
}

impl<T: AsULE + Ord> Ord for Tessel<'_, T> {
    #[inline]
    fn cmp(&self, other: &Self) -> Ordering {
        self.as_slice().cmp(other.as_slice())
    }
}

impl<T: AsULE + Hash> Hash for Tessel<'_, T> {
    #[inline]
    fn hash<H: Hasher>(&self, state: &mut H) {
        self.as_slice().hash(state);
    }
}

impl<'a, T: AsULE> From<&'a TesselSlice<T>> for Tessel<'a, T> {
    #[inline]
    fn from(slice: &'a TesselSlice<T>) -> Self {
        slice.as_tessel()
    }
}

impl<T: AsULE> From<Vec<T>> for Tessel<'_, T> {
    #[inline]
    fn from(vec: Vec<T>) -> Self {
        vec.into_iter().collect()
    }
}

impl<T: AsULE> FromIterator<T> for Tessel<'_, T> {
    #[inline]
    fn from_iter<I: IntoIterator<Item = T>>(iter: I) -> Self {
        Tessel::new_owned(iter.into_iter().map(T::to_unaligned).collect())
    }
}

impl<T: AsULE> Extend<T> for Tessel<'_, T> {
    #[inline]
    fn extend<I: IntoIterator<Item = T>>(&mut self, iter: I) {
        self.to_mut_ule_vec().extend(iter.into_iter().map(T::to_unaligned));
    }
}

impl<'b, T: AsULE> IntoIterator for &'b Tessel<'_, T> {
    type Item = T;
    type IntoIter = TesselIter<'b, T>;
    #[inline]
    fn into_iter(self) -> Self::IntoIter {
        self.iter()
    }
}

//! [`VarTessel`], the borrowed-or-owned sequence of variable-length values.

use crate::ule::{EncodeAsVarULE, UleError, VarULE};
use crate::vecs::{Index16, VarTesselFormat};
use crate::{VarTesselCow, VarTesselIter, VarTesselSlice};
use alloc::boxed::Box;
use core::borrow::Borrow;
use core::cmp::Ordering;
use core::fmt;
use core::hash::{Hash, Hasher};
use core::ops::Deref;

/// A sequence of values of the [`VarULE`] type `T`, kept in one byte string, that either
/// borrows its bytes (for example from a file's contents, without copying) or owns them.
///
/// `VarTessel` dereferences to [`VarTesselSlice<T, F>`], which gives the read access
/// (`len`, `get`, `iter`, ...). `F` is the index width ([`Index16`] unless given). Build
/// one from ordinary values with [`from_elements`](Self::from_elements), or borrow
/// validated bytes with [`parse_bytes`](Self::parse_bytes).
///
/// Comparison, ordering, hashing and debug output are those of the sequence of values,
/// whether borrowed or owned.
///
/// ```
/// use tessel::VarTessel;
///
/// let names = ["Ada", "Grace", "Edsger"];
/// let owned: VarTessel<'static, str> = VarTessel::from_elements(&names);
/// let bytes: Vec<u8> = owned.as_bytes().to_vec(); // to disk and back
///
/// let borrowed = VarTessel::<str>::parse_bytes(&bytes).unwrap();
/// assert!(!borrowed.is_owned());
/// assert_eq!(borrowed.get(1), Some("Grace"));
/// assert_eq!(borrowed, owned);
/// let kept: VarTessel<'static, str> = borrowed.into_owned();
/// assert_eq!(kept.len(), 3);
/// ```
pub struct VarTessel<'a, T: VarULE + ?Sized, F: VarTesselFormat = Index16> {
    slice: VarTesselCow<'a, VarTesselSlice<T, F>>,
}

impl<'a, T: VarULE + ?Sized, F: VarTesselFormat> VarTessel<'a, T, F> {
    /// An empty sequence, which allocates nothing.
    #[inline]
    #[must_use]
    pub fn new() -> Self {
        Self::new_borrowed(VarTesselSlice::new_empty())
    }

    /// A sequence that borrows `slice`.
    #[inline]
    #[must_use]
    pub const fn new_borrowed(slice: &'a VarTesselSlice<T, F>) -> Self {
        VarTessel {
            slice: VarTesselCow::new_borrowed(slice),
        }
    }

    /// A sequence that owns `slice`.
    #[inline]
    #[must_use]
    pub fn new_owned(slice: Box<VarTesselSlice<T, F>>) -> Self {
        VarTessel {
            slice: VarTesselCow::new_owned(slice),
        }
    }

    /// An owned sequence of the given values, each encoded as a `T`.
    ///
    /// # Panics
    ///
    /// When there are more values, or more bytes of data, than the index width `F`
    /// allows (see [`vecs`](crate::vecs)).
    #[inline]
    #[track_caller]
    pub fn from_elements<E: EncodeAsVarULE<T>>(elements: &[E]) -> VarTessel<'static, T, F> {
        VarTessel::new_owned(VarTesselSlice::boxed_from_elements(elements))
    }

    /// Validates `bytes` as a sequence of `T` and borrows them, without copying.
    ///
    /// # Errors
    ///
    /// The error of [`VarTesselSlice::parse_bytes`].
    #[inline]
    pub fn parse_bytes(bytes: &'a [u8]) -> Result<Self, UleError> {
        VarTesselSlice::parse_bytes(bytes).map(Self::new_borrowed)
    }

    /// The bytes: count, index and values.
    #[inline]
    #[must_use]
    pub fn as_bytes(&self) -> &[u8] {
        self.as_slice().as_bytes()
    }

    /// The sequence as a [`VarTesselSlice`] (the same as dereferencing).
    #[inline]
    #[must_use]
    pub fn as_slice(&self) -> &VarTesselSlice<T, F> {
        &self.slice
    }

    /// The borrowed data with its full lifetime, or `None` if the data is owned.
    #[inline]
    #[must_use]
    pub fn as_maybe_borrowed(&self) -> Option<&'a VarTesselSlice<T, F>> {
        self.slice.as_maybe_borrowed()
    }

    /// Whether the data is owned (rather than borrowed).
    #[inline]
    #[must_use]
    pub fn is_owned(&self) -> bool {
        self.slice.is_owned()
    }

    /// The same sequence, owning its data (copied if it was borrowed).
    #[inline]
    #[must_use]
    pub fn into_owned(self) -> VarTessel<'static, T, F> {
        VarTessel::new_owned(self.into_boxed())
    }

    /// A copy of the sequence that owns its data.
    #[inline]
    #[allow(clippy::should_implement_trait)]
    #[must_use]
    pub fn to_owned(&self) -> VarTessel<'static, T, F> {
        VarTessel::new_owned(self.as_slice().to_boxed())
    }

    /// The sequence in a box (copied if it was borrowed).
    #[inline]
    #[must_use]
    pub fn into_boxed(self) -> Box<VarTesselSlice<T, F>> {
        self.slice.into_boxed()
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> Deref for VarTessel<'_, T, F> {
    type Target = VarTesselSlice<T, F>;
    #[inline]
    fn deref(&self) -> &VarTesselSlice<T, F> {
        self.as_slice()
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> AsRef<VarTesselSlice<T, F>> for VarTessel<'_, T, F> {
    #[inline]
    fn as_ref(&self) -> &VarTesselSlice<T, F> {
        self.as_slice()
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> Borrow<VarTesselSlice<T, F>> for VarTessel<'_, T, F> {
    #[inline]
    fn borrow(&self) -> &VarTesselSlice<T, F> {
        self.as_slice()
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> Clone for VarTessel<'_, T, F> {
    #[inline]
    fn clone(&self) -> Self {
        VarTessel {
            slice: self.slice.clone(),
        }
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> Default for VarTessel<'_, T, F> {
    #[inline]
    fn default() -> Self {
        Self::new()
    }
}

impl<T: VarULE + ?Sized + fmt::Debug, F: VarTesselFormat> fmt::Debug for VarTessel<'_, T, F> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "VarTessel(")?;
        fmt::Debug::fmt(self.as_slice(), f)?;
        write!(f, ")")
    }
}

impl<'b, T: VarULE + ?Sized + PartialEq, F: VarTesselFormat> PartialEq<VarTessel<'b, T, F>> for VarTessel<'_, T, F> {
    #[inline]
    fn eq(&self, other: &VarTessel<'b, T, F>) -> bool {
        self.as_slice() == other.as_slice()
    }
}

impl<T: VarULE + ?Sized + Eq, F: VarTesselFormat> Eq for VarTessel<'_, T, F> {}

impl<T: VarULE + ?Sized + PartialEq, F: VarTesselFormat> PartialEq<[&T]> for VarTessel<'_, T, F> {
    #[inline]
    fn eq(&self, other: &[&T]) -> bool {
        self.as_slice() == other
    }
}

impl<T: VarULE + ?Sized + PartialOrd, F: VarTesselFormat> PartialOrd for VarTessel<'_, T, F> {
    #[inline]
    fn partial_cmp(&self, other: &Self) -> Option<Ordering> {
        self.as_slice().partial_cmp(other.as_slice())
    }
}

impl<T: VarULE + ?Sized + Ord, F: VarTesselFormat> Ord for VarTessel<'_, T, F> {
    #[inline]
    fn cmp(&self, other: &Self) -> Ordering {
        self.as_slice().cmp(other.as_slice())
    }
}

impl<T: VarULE + ?Sized + Hash, F: VarTesselFormat> Hash for VarTessel<'_, T, F> {
    #[inline]
    fn hash<H: Hasher>(&self, state: &mut H) {
        self.as_slice().hash(state);
    }
}

impl<'a, T: VarULE + ?Sized, F: VarTesselFormat> From<&'a VarTesselSlice<T, F>> for VarTessel<'a, T, F> {
    #[inline]
    fn from(slice: &'a VarTesselSlice<T, F>) -> Self {
        VarTessel::new_borrowed(slice)
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> From<Box<VarTesselSlice<T, F>>> for VarTessel<'_, T, F> {
    #[inline]
    fn from(boxed: Box<VarTesselSlice<T, F>>) -> Self {
        VarTessel::new_owned(boxed)
    }
}

impl<'b, T: VarULE + ?Sized, F: VarTesselFormat> IntoIterator for &'b VarTessel<'_, T, F> {
    type Item = &'b T;
    type IntoIter = VarTesselIter<'b, T, F>;
    #[inline]
    fn into_iter(self) -> Self::IntoIter {
        self.iter()
    }
}

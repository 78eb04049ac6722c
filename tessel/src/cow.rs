//! [`VarTesselCow`], a borrowed or boxed value of a `VarULE` type.

use crate::ule::{EncodeAsVarULE, VarULE};
use alloc::boxed::Box;
use core::borrow::Borrow;
use core::cmp::Ordering;
use core::fmt;
use core::hash::{Hash, Hasher};
use core::ops::Deref;

/// A value of the [`VarULE`] type `V` that is either borrowed (`&'a V`) or owned
/// (`Box<V>`).
///
/// Unlike [`Cow`](alloc::borrow::Cow) it needs no `ToOwned` impl for `V`: the owned form
/// is always a box, which every `VarULE` type can be copied into. It dereferences to `V`;
/// comparison, ordering, hashing and debug output are those of `V`.
///
/// ```
/// use tessel::VarTesselCow;
///
/// let borrowed: VarTesselCow<str> = VarTesselCow::from("hi");
/// let owned: VarTesselCow<str> = VarTesselCow::from(Box::<str>::from("hi"));
/// assert!(!borrowed.is_owned() && owned.is_owned());
/// assert_eq!(borrowed, owned);
/// assert_eq!(owned.len(), 2); // `str` methods, through `Deref`
/// ```
pub struct VarTesselCow<'a, V: VarULE + ?Sized> {
    repr: Repr<'a, V>,
}

enum Repr<'a, V: VarULE + ?Sized> {
    Borrowed(&'a V),
    Owned(Box<V>),
}

impl<'a, V: VarULE + ?Sized> VarTesselCow<'a, V> {
    /// A value that borrows `value`.
    #[inline]
    pub const fn new_borrowed(value: &'a V) -> Self {
        VarTesselCow {
            repr: Repr::Borrowed(value),
        }
    }

    /// A value that owns `value`.
    #[inline]
    #[must_use]
    pub fn new_owned(value: Box<V>) -> Self {
        VarTesselCow {
            repr: Repr::Owned(value),
        }
    }

    /// Whether the value is owned (rather than borrowed).
    #[inline]
    #[must_use]
    pub fn is_owned(&self) -> bool {
        matches!(self.repr, Repr::Owned(_))
    }

    /// The borrowed value with its full lifetime, or `None` if the value is owned.
    #[inline]
    #[must_use]
    pub fn as_maybe_borrowed(&self) -> Option<&'a V> {
        match self.repr {
            Repr::Borrowed(value) => Some(value),
            Repr::Owned(_) => None,
        }
    }

    /// The same value, owning its data (copied if it was borrowed).
    #[inline]
    #[must_use]
    pub fn into_owned(self) -> VarTesselCow<'static, V> {
        VarTesselCow::new_owned(self.into_boxed())
    }

    /// The value in a box (copied if it was borrowed).
    #[inline]
    #[must_use]
    pub fn into_boxed(self) -> Box<V> {
        match self.repr {
            Repr::Borrowed(value) => value.to_boxed(),
            Repr::Owned(boxed) => boxed,
        }
    }
}

impl<V: VarULE + ?Sized> Deref for VarTesselCow<'_, V> {
    type Target = V;
    #[inline]
    fn deref(&self) -> &V {
        match &self.repr {
            Repr::Borrowed(value) => value,
            Repr::Owned(boxed) => boxed,
        }
    }
}

impl<V: VarULE + ?Sized> AsRef<V> for VarTesselCow<'_, V> {
    #[inline]
    fn as_ref(&self) -> &V {
        self
    }
}

impl<V: VarULE + ?Sized> Borrow<V> for VarTesselCow<'_, V> {
    #[inline]
    fn borrow(&self) -> &V {
        self
    }
}

impl<'a, V: VarULE + ?Sized> From<&'a V> for VarTesselCow<'a, V> {
    #[inline]
    fn from(value: &'a V) -> Self {
        Self::new_borrowed(value)
    }
}

impl<V: VarULE + ?Sized> From<Box<V>> for VarTesselCow<'_, V> {
    #[inline]
    fn from(value: Box<V>) -> Self {
        Self::new_owned(value)
    }
}

impl<V: VarULE + ?Sized> Clone for VarTesselCow<'_, V> {
    #[inline]
    fn clone(&self) -> Self {
        match &self.repr {
            Repr::Borrowed(value) => Self::new_borrowed(value),
            Repr::Owned(boxed) => Self::new_owned(boxed.to_boxed()),
        }
    }
}

impl<'a, V: VarULE + ?Sized> Default for VarTesselCow<'a, V>
where
    &'a V: Default,
{
    #[inline]
    fn default() -> Self {
        Self::new_borrowed(Default::default())
    }
}

impl<V: VarULE + ?Sized + fmt::Debug> fmt::Debug for VarTesselCow<'_, V> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        fmt::Debug::fmt(&**self, f)
    }
}

impl<'b, V: VarULE + ?Sized + PartialEq> PartialEq<VarTesselCow<'b, V>> for VarTesselCow<'_, V> {
    #[inline]
    fn eq(&self, other: &VarTesselCow<'b, V>) -> bool {
        **self == **other
    }
}

impl<V: VarULE + ?Sized + Eq> Eq for VarTesselCow<'_, V> {}

impl<V: VarULE + ?Sized + PartialOrd> PartialOrd for VarTesselCow<'_, V> {
    #[inline]
    fn partial_cmp(&self, other: &Self) -> Option<Ordering> {
        (**self).partial_cmp(&**other)
    }
}

impl<V: VarULE + ?Sized + Ord> Ord for VarTesselCow<'_, V> {
    #[inline]
    fn cmp(&self, other: &Self) -> Ordering {
        (**self).cmp(&**other)
    }
}

impl<V: VarULE + ?Sized + Hash> Hash for VarTesselCow<'_, V> {
    #[inline]
    fn hash<H: Hasher>(&self, state: &mut H) {
        (**self).hash(state);
    }
}

// SAFETY: the encoding is that of the `V` behind the value, which encodes itself soundly
// (see the impl of `EncodeAsVarULE<V> for V`); all three methods forward to it.
unsafe impl<V: VarULE + ?Sized> EncodeAsVarULE<V> for VarTesselCow<'_, V> {
    #[inline]
    fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
        cb(&[(**self).as_bytes()])
    }
    #[inline]
    fn encode_var_ule_len(&self) -> usize {
        (**self).as_bytes().len()
    }
    #[inline]
    fn encode_var_ule_write(&self, dst: &mut [u8]) {
        dst.copy_from_slice((**self).as_bytes());
    }
}

//! [`TesselFrom`], the borrowing conversion from a `VarULE` value to the type that reads it.

use crate::ule::{AsULE, VarULE};
use crate::vecs::VarTesselFormat;
use crate::{Tessel, TesselSlice, VarTessel, VarTesselCow, VarTesselSlice};
use alloc::borrow::Cow;

/// Builds `Self` from a borrowed `C` (usually a [`VarULE`] type), borrowing rather than
/// copying.
///
/// The code that `#[make_varule]` generates uses it to turn a twin back into the user's
/// struct: each unsized field is rebuilt from the twin's bytes with this trait, so the
/// result points into the twin. Every impl here borrows and never copies.
///
/// ```
/// use std::borrow::Cow;
/// use tessel::__tessel_internal_reexport::TesselFrom;
///
/// let text: &str = "in place";
/// let cow = <Cow<str> as TesselFrom<str>>::tessel_from(text);
/// assert!(matches!(cow, Cow::Borrowed(s) if s.as_ptr() == text.as_ptr()));
/// ```
pub trait TesselFrom<'a, C: ?Sized> {
    /// Builds `Self` from `other`, borrowing from it.
    fn tessel_from(other: &'a C) -> Self;
}

impl<'a, C: ?Sized> TesselFrom<'a, C> for &'a C {
    #[inline]
    fn tessel_from(other: &'a C) -> Self {
        other
    }
}

impl<'a> TesselFrom<'a, str> for Cow<'a, str> {
    #[inline]
    fn tessel_from(other: &'a str) -> Self {
        Cow::Borrowed(other)
    }
}

impl<'a, T: Clone> TesselFrom<'a, [T]> for Cow<'a, [T]> {
    #[inline]
    fn tessel_from(other: &'a [T]) -> Self {
        Cow::Borrowed(other)
    }
}

impl<'a, T: AsULE> TesselFrom<'a, TesselSlice<T>> for Tessel<'a, T> {
    #[inline]
    fn tessel_from(other: &'a TesselSlice<T>) -> Self {
        other.as_tessel()
    }
}

impl<'a, T: VarULE + ?Sized, F: VarTesselFormat> TesselFrom<'a, VarTesselSlice<T, F>> for VarTessel<'a, T, F> {
    #[inline]
    fn tessel_from(other: &'a VarTesselSlice<T, F>) -> Self {
        VarTessel::new_borrowed(other)
    }
}

impl<'a, V: VarULE + ?Sized> TesselFrom<'a, V> for VarTesselCow<'a, V> {
    #[inline]
    fn tessel_from(other: &'a V) -> Self {
        VarTesselCow::new_borrowed(other)
    }
}

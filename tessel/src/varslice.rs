//! [`VarTesselSlice`], the unsized, borrowed sequence of variable-length values.

use crate::ule::{EncodeAsVarULE, UleError, VarULE};
use crate::vecs::{self, Index, Index16, IndexValues, VarTesselFormat};
use crate::VarTessel;
use alloc::borrow::ToOwned;
use alloc::boxed::Box;
use alloc::vec;
use alloc::vec::Vec;
use core::any::TypeId;
use core::cmp::Ordering;
use core::fmt;
use core::hash::{Hash, Hasher};
use core::iter::FusedIterator;
use core::marker::PhantomData;

/// A borrowed sequence of values of the [`VarULE`] type `T` (for example `str`, `[u8]` or
/// a `#[make_varule]` twin), kept in one byte string: a count, an index of offsets and the
/// values' bytes. The index width is `F` ([`Index16`] unless given).
///
/// This is an unsized type, used behind a reference or a box, like `[T]`; it is itself a
/// [`VarULE`], so it can be nested and stored in the last field of a `VarULE` struct.
/// [`get`](Self::get) finds a value in constant time and returns a reference into the
/// bytes; nothing is copied. The byte format is described in [`vecs`](crate::vecs).
///
/// Comparison, ordering (lexicographic, as slices order), hashing and debug output are
/// those of the sequence of values.
///
/// ```
/// use tessel::{VarTessel, VarTesselSlice};
///
/// let stored: VarTessel<str> = VarTessel::from_elements(&["tea", "", "café"]);
/// let bytes: &[u8] = stored.as_bytes();
///
/// let slice = VarTesselSlice::<str>::parse_bytes(bytes).unwrap();
/// assert_eq!(slice.len(), 3);
/// assert_eq!(slice.get(2), Some("café"));
/// assert_eq!(slice.iter().collect::<Vec<_>>(), ["tea", "", "café"]);
/// assert!(VarTesselSlice::<str>::parse_bytes(&bytes[1..]).is_err());
/// ```
#[repr(transparent)]
pub struct VarTesselSlice<T: VarULE + ?Sized, F: VarTesselFormat = Index16> {
    format: PhantomData<F>,
    element: PhantomData<T>,
    bytes: [u8],
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> VarTesselSlice<T, F> {
    /// An empty sequence.
    #[inline]
    #[must_use]
    pub fn new_empty() -> &'static Self {
        const ZERO: &[u8] = &[0; 4];
        let count = ZERO.get(..F::INDEX_WIDTH).unwrap_or_default();
        debug_assert_eq!(count.len(), F::INDEX_WIDTH);
        // SAFETY: a count of zero and nothing after it is the empty sequence, which
        // validation accepts (every index width is at most four bytes).
        unsafe { Self::from_bytes_unchecked(count) }
    }

    /// Validates `bytes` as a sequence of `T` and views them as a `VarTesselSlice`,
    /// without copying.
    ///
    /// # Errors
    ///
    /// [`UleError::ParseError`] naming this type when the count or the index is not as
    /// the format describes; the error of `T` when a value is invalid.
    #[inline]
    pub fn parse_bytes(bytes: &[u8]) -> Result<&Self, UleError> {
        <Self as VarULE>::parse_bytes(bytes)
    }

    /// The bytes: count, index and values.
    #[inline]
    #[must_use]
    pub fn as_bytes(&self) -> &[u8] {
        &self.bytes
    }

    /// The index of the validated bytes.
    #[inline]
    fn index(&self) -> Index<'_, F> {
        index_of::<F>(&self.bytes).unwrap_or_else(|| {
            // Only validated bytes become a `VarTesselSlice`, and they always split.
            debug_assert!(false, "VarTesselSlice bytes that do not split");
            Index::empty()
        })
    }

    /// The number of values.
    #[inline]
    pub fn len(&self) -> usize {
        self.bytes.get(..F::INDEX_WIDTH).map_or(0, F::read_index)
    }

    /// Whether there are no values.
    #[inline]
    #[must_use]
    pub fn is_empty(&self) -> bool {
        self.len() == 0
    }

    /// The value at `index`, or `None` if `index` is out of bounds. Constant time.
    #[inline]
    #[must_use]
    pub fn get(&self, index: usize) -> Option<&T> {
        let bytes = self.index().get(index)?;
        // SAFETY: the bytes of every value were accepted by `T::validate_bytes` when this
        // slice was validated, and `Index::get` returns exactly the bytes of value `index`.
        Some(unsafe { T::from_bytes_unchecked(bytes) })
    }

    /// The first value, or `None` if the sequence is empty.
    #[inline]
    #[must_use]
    pub fn first(&self) -> Option<&T> {
        self.get(0)
    }

    /// The last value, or `None` if the sequence is empty.
    #[inline]
    #[must_use]
    pub fn last(&self) -> Option<&T> {
        self.get(self.len().checked_sub(1)?)
    }

    /// An iterator over the values.
    #[inline]
    #[must_use]
    pub fn iter(&self) -> VarTesselIter<'_, T, F> {
        VarTesselIter {
            values: self.index().values(),
            element: PhantomData,
        }
    }

    /// The values, copied into boxes.
    pub fn to_vec(&self) -> Vec<Box<T>> {
        self.iter().map(T::to_boxed).collect()
    }

    /// A [`VarTessel`] that borrows this sequence.
    #[inline]
    #[must_use]
    pub fn as_var_tessel(&self) -> VarTessel<'_, T, F> {
        VarTessel::from(self)
    }
}

/// Splits the bytes of a sequence into its index and data. `None` when the count or the
/// index is missing; the offsets are not checked.
#[inline]
fn index_of<F: VarTesselFormat>(bytes: &[u8]) -> Option<Index<'_, F>> {
    let (count, rest) = bytes.split_at_checked(F::INDEX_WIDTH)?;
    Index::split(rest, F::read_index(count))
}

/// Validates a run of `str` values the quick way, with the same result as validating
/// each value: strings laid end to end are one string in which every value's end is a
/// character boundary, and conversely. So the offsets are checked first, then the whole
/// data as UTF-8 in one call (much quicker than a call per short value), then that every
/// end offset is a character boundary.
fn validate_strings<F: VarTesselFormat>(index: Index<'_, F>, bad: UleError) -> Result<(), UleError> {
    if !index.offsets_are_canonical() {
        return Err(bad);
    }
    let text = core::str::from_utf8(index.data()).map_err(|_| UleError::parse::<str>())?;
    if index.ends().all(|end| text.is_char_boundary(end)) {
        Ok(())
    } else {
        Err(UleError::parse::<str>())
    }
}

// SAFETY:
// 1., 2. `VarTesselSlice` is `repr(transparent)` over `[u8]` (the other fields are
//    zero-sized markers): alignment 1, no padding, no interior mutability.
// 3., 4. Validation accepts exactly the canonical sequences of the format, checking the
//    count, every offset against the data (with checked slicing, so it never reads out of
//    bounds or panics) and every value with `T::validate_bytes` (for `str`, with the
//    equivalent check of `validate_strings`).
// 5. The pointer cast keeps the address and the length of `bytes`.
// 6. `to_boxed` is overridden with an equivalent: it copies the same bytes into a box.
unsafe impl<T: VarULE + ?Sized, F: VarTesselFormat> VarULE for VarTesselSlice<T, F> {
    #[inline]
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        let bad = UleError::parse::<Self>();
        let index = index_of::<F>(bytes).ok_or(bad)?;
        if TypeId::of::<T>() == TypeId::of::<str>() {
            return validate_strings(index, bad);
        }
        index.validate(T::validate_bytes, bad)
    }

    #[inline]
    unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self {
        // SAFETY: `Self` is `repr(transparent)` over `[u8]`, so the two have the same
        // layout and the same pointer metadata (the byte length); the cast keeps both, and
        // the caller promises that the bytes are a valid sequence.
        unsafe { &*(core::ptr::from_ref::<[u8]>(bytes) as *const Self) }
    }

    #[inline]
    fn to_boxed(&self) -> Box<Self> {
        // SAFETY: a copy of the bytes of a valid sequence.
        unsafe { Self::from_boxed_bytes(Box::from(&self.bytes)) }
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> VarTesselSlice<T, F> {
    /// Converts a box of bytes into a box of `Self`.
    ///
    /// # Safety
    ///
    /// `bytes` must be accepted by [`validate_bytes`](VarULE::validate_bytes) (checked in
    /// debug builds).
    #[inline]
    pub(crate) unsafe fn from_boxed_bytes(bytes: Box<[u8]>) -> Box<Self> {
        debug_assert!(Self::validate_bytes(&bytes).is_ok());
        let raw: *mut [u8] = Box::into_raw(bytes);
        // SAFETY: `Self` is `repr(transparent)` over `[u8]`, so the allocation made for
        // the box of bytes has exactly the layout that `Box<Self>` frees, and the cast keeps
        // the length; the caller promises valid bytes; ownership moves over.
        unsafe { Box::from_raw(raw as *mut Self) }
    }

    /// Encodes `elements` into a box.
    #[inline]
    pub(crate) fn boxed_from_elements<E: EncodeAsVarULE<T>>(elements: &[E]) -> Box<Self> {
        let mut bytes = vec![0u8; encoded_len::<T, F, E>(elements)];
        write_elements::<T, F, E>(elements, &mut bytes);
        // SAFETY: `write_elements` wrote a canonical sequence of values that their
        // `EncodeAsVarULE<T>` impls encoded, each a valid `T` by that trait's contract.
        unsafe { Self::from_boxed_bytes(bytes.into_boxed_slice()) }
    }
}

/// The encoded length of a sequence of `elements`.
///
/// # Panics
///
/// When the count or the data length does not fit `F`.
#[track_caller]
fn encoded_len<T, F, E>(elements: &[E]) -> usize
where
    T: VarULE + ?Sized,
    F: VarTesselFormat,
    E: EncodeAsVarULE<T>,
{
    vecs::check_fits::<F>(elements.len(), "values");
    let data = elements
        .iter()
        .try_fold(0usize, |sum, e| sum.checked_add(e.encode_var_ule_len()))
        .unwrap_or(usize::MAX);
    vecs::check_fits::<F>(data, "bytes of data");
    vecs::run_len::<F>(elements.len() + 1, data)
}

/// Writes a sequence of `elements` into `dst`, which must be exactly
/// [`encoded_len`] bytes.
#[track_caller]
fn write_elements<T, F, E>(elements: &[E], dst: &mut [u8])
where
    T: VarULE + ?Sized,
    F: VarTesselFormat,
    E: EncodeAsVarULE<T>,
{
    assert_eq!(dst.len(), encoded_len::<T, F, E>(elements), "wrong destination length");
    let (count, rest) = dst.split_at_mut(F::INDEX_WIDTH);
    F::write_index(elements.len(), count);
    let (ends, mut data) = rest.split_at_mut(elements.len() * F::INDEX_WIDTH);
    vecs::write_ends::<F>(elements.iter().map(EncodeAsVarULE::encode_var_ule_len), ends);
    for e in elements {
        let (head, tail) = core::mem::take(&mut data).split_at_mut(e.encode_var_ule_len());
        e.encode_var_ule_write(head);
        data = tail;
    }
}

/// Implements `EncodeAsVarULE<VarTesselSlice<T, F>>` for `$ty` by encoding the slice of
/// elements that `$view` gives.
macro_rules! encode_elements {
    ($(impl [$($gen:tt)*] for $ty:ty, via |$this:ident| $view:expr;)*) => {$(
        // SAFETY: `write_elements` writes the canonical sequence of the elements, each
        // encoded by its own `EncodeAsVarULE<T>` impl (which writes a valid `T`), into
        // exactly `encoded_len` bytes, the length that `encode_var_ule_len` reports; the
        // slices variant encodes the same bytes into a vector first. All three depend only
        // on the elements.
        unsafe impl<$($gen)* T: VarULE + ?Sized, F: VarTesselFormat, E: EncodeAsVarULE<T>>
            EncodeAsVarULE<VarTesselSlice<T, F>> for $ty
        {
            fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
                let $this = self;
                let mut bytes = vec![0u8; encoded_len::<T, F, E>($view)];
                write_elements::<T, F, E>($view, &mut bytes);
                cb(&[&bytes])
            }
            #[inline]
            fn encode_var_ule_len(&self) -> usize {
                let $this = self;
                encoded_len::<T, F, E>($view)
            }
            #[inline]
            fn encode_var_ule_write(&self, dst: &mut [u8]) {
                let $this = self;
                write_elements::<T, F, E>($view, dst)
            }
        }
    )*};
}

encode_elements! {
    impl [] for [E], via |this| this;
    impl [] for Vec<E>, via |this| this.as_slice();
    impl ['a,] for &'a [E], via |this| this;
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> Default for &VarTesselSlice<T, F> {
    #[inline]
    fn default() -> Self {
        VarTesselSlice::new_empty()
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> AsRef<VarTesselSlice<T, F>> for VarTesselSlice<T, F> {
    #[inline]
    fn as_ref(&self) -> &VarTesselSlice<T, F> {
        self
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> ToOwned for VarTesselSlice<T, F> {
    type Owned = Box<VarTesselSlice<T, F>>;
    #[inline]
    fn to_owned(&self) -> Self::Owned {
        self.to_boxed()
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> Clone for Box<VarTesselSlice<T, F>> {
    #[inline]
    fn clone(&self) -> Self {
        self.to_boxed()
    }
}

impl<T: VarULE + ?Sized + fmt::Debug, F: VarTesselFormat> fmt::Debug for VarTesselSlice<T, F> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_list().entries(self.iter()).finish()
    }
}

impl<T: VarULE + ?Sized + PartialEq, F: VarTesselFormat> PartialEq for VarTesselSlice<T, F> {
    #[inline]
    fn eq(&self, other: &Self) -> bool {
        self.len() == other.len() && self.iter().eq(other.iter())
    }
}

impl<T: VarULE + ?Sized + Eq, F: VarTesselFormat> Eq for VarTesselSlice<T, F> {}

impl<T: VarULE + ?Sized + PartialEq, F: VarTesselFormat> PartialEq<[&T]> for VarTesselSlice<T, F> {
    #[inline]
    fn eq(&self, other: &[&T]) -> bool {
        self.len() == other.len() && self.iter().zip(other).all(|(a, b)| a == *b)
    }
}

impl<T: VarULE + ?Sized + PartialOrd, F: VarTesselFormat> PartialOrd for VarTesselSlice<T, F> {
    #[inline]
    fn partial_cmp(&self, other: &Self) -> Option<Ordering> {
        self.iter().partial_cmp(other.iter())
    }
}

impl<T: VarULE + ?Sized + Ord, F: VarTesselFormat> Ord for VarTesselSlice<T, F> {
    #[inline]
    fn cmp(&self, other: &Self) -> Ordering {
        self.iter().cmp(other.iter())
    }
}

impl<T: VarULE + ?Sized + Hash, F: VarTesselFormat> Hash for VarTesselSlice<T, F> {
    fn hash<H: Hasher>(&self, state: &mut H) {
        state.write_usize(self.len());
        for value in self {
            value.hash(state);
        }
    }
}

impl<'a, T: VarULE + ?Sized, F: VarTesselFormat> IntoIterator for &'a VarTesselSlice<T, F> {
    type Item = &'a T;
    type IntoIter = VarTesselIter<'a, T, F>;
    #[inline]
    fn into_iter(self) -> Self::IntoIter {
        self.iter()
    }
}

/// An iterator over the values of a [`VarTesselSlice`], by reference.
///
/// Made by [`VarTesselSlice::iter`].
pub struct VarTesselIter<'a, T: VarULE + ?Sized, F: VarTesselFormat = Index16> {
    values: IndexValues<'a, F>,
    element: PhantomData<&'a T>,
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> Clone for VarTesselIter<'_, T, F> {
    #[inline]
    fn clone(&self) -> Self {
        VarTesselIter {
            values: self.values.clone(),
            element: PhantomData,
        }
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> fmt::Debug for VarTesselIter<'_, T, F> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_struct("VarTesselIter")
            .field("remaining", &self.values.remaining())
            .finish()
    }
}

impl<'a, T: VarULE + ?Sized, F: VarTesselFormat> Iterator for VarTesselIter<'a, T, F> {
    type Item = &'a T;

    #[inline]
    fn next(&mut self) -> Option<&'a T> {
        let bytes = self.values.next()?;
        // SAFETY: the iterator walks the index of a validated `VarTesselSlice`, whose
        // values were each accepted by `T::validate_bytes`; `IndexValues` returns exactly
        // the bytes of the next value.
        Some(unsafe { T::from_bytes_unchecked(bytes) })
    }

    #[inline]
    fn size_hint(&self) -> (usize, Option<usize>) {
        self.values.size_hint()
    }
}

impl<T: VarULE + ?Sized, F: VarTesselFormat> ExactSizeIterator for VarTesselIter<'_, T, F> {}

impl<T: VarULE + ?Sized, F: VarTesselFormat> FusedIterator for VarTesselIter<'_, T, F> {}

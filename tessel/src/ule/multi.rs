//! [`MultiFieldsULE`], a fixed number of variable-length fields in one run.

use super::{EncodeAsVarULE, UleError, VarULE};
use crate::vecs::{self, Index, VarTesselFormat};
use alloc::boxed::Box;
use core::fmt;
use core::marker::PhantomData;

/// `N` variable-length fields kept in one byte string: an index of `N` end offsets (each
/// of the width `F`) and the fields' bytes. The byte format is described in
/// [`vecs`](crate::vecs).
///
/// This is how a `#[make_varule]` twin stores several unsized fields in its last field.
/// The run itself only knows where each field's bytes are: the type of each field is
/// given by the caller, which validates field `i` as some `V` with
/// [`validate_field`](Self::validate_field) and then reads it as that same `V` with
/// [`get_field`](Self::get_field).
///
/// It is `repr(transparent)` over `[u8]`, so a reference to it is the address and the
/// length of its bytes, like a `&[u8]`.
///
/// ```
/// use tessel::ule::MultiFieldsULE;
/// use tessel::vecs::Index8;
///
/// type Two = MultiFieldsULE<2, Index8>;
/// let lengths = ["hi".len(), 1];
/// let mut bytes = vec![0; Two::compute_encoded_len_for(lengths)];
/// let multi = Two::new_from_lengths_partially_initialized(lengths, &mut bytes);
/// // SAFETY: field 0 is written as a `str` and field 1 as a `[u8]`, and they are read
/// // back as the same types.
/// unsafe {
///     multi.set_field_at::<str, str>(0, "hi");
///     multi.set_field_at::<[u8], [u8]>(1, &[7]);
/// }
/// assert_eq!(bytes, [2, 3, b'h', b'i', 7]);
///
/// let multi = Two::parse_bytes(&bytes).unwrap();
/// // SAFETY: each field is validated as the type that it is read as.
/// unsafe {
///     multi.validate_field::<str>(0).unwrap();
///     multi.validate_field::<[u8]>(1).unwrap();
///     assert_eq!(multi.get_field::<str>(0), "hi");
///     assert_eq!(multi.get_field::<[u8]>(1), &[7]);
/// }
/// ```
#[repr(transparent)]
pub struct MultiFieldsULE<const N: usize, F: VarTesselFormat> {
    format: PhantomData<F>,
    bytes: [u8],
}

impl<const N: usize, F: VarTesselFormat> MultiFieldsULE<N, F> {
    /// The number of bytes of a run whose fields have the given lengths.
    ///
    /// # Panics
    ///
    /// When the fields' lengths add up to more than `F` allows (see
    /// [`vecs`](crate::vecs)).
    #[inline]
    #[track_caller]
    #[must_use]
    pub fn compute_encoded_len_for(lengths: [usize; N]) -> usize {
        let data = lengths
            .iter()
            .try_fold(0usize, |sum, &len| sum.checked_add(len))
            .unwrap_or(usize::MAX);
        vecs::check_fits::<F>(data, "bytes of data");
        vecs::run_len::<F>(N, data)
    }

    /// Writes the index of a run whose fields have the given lengths into `output`, and
    /// views it as a `MultiFieldsULE` whose fields are still to be written with
    /// [`set_field_at`](Self::set_field_at).
    ///
    /// # Panics
    ///
    /// When `output` is not exactly
    /// [`compute_encoded_len_for(lengths)`](Self::compute_encoded_len_for) bytes long, or
    /// when the lengths do not fit `F`.
    #[inline]
    #[track_caller]
    pub fn new_from_lengths_partially_initialized(lengths: [usize; N], output: &mut [u8]) -> &mut Self {
        assert_eq!(
            output.len(),
            Self::compute_encoded_len_for(lengths),
            "output length does not match the fields' lengths"
        );
        let (ends, _) = output.split_at_mut(N * F::INDEX_WIDTH);
        vecs::write_ends::<F>(lengths.into_iter(), ends);
        // SAFETY: `Self` is `repr(transparent)` over `[u8]`, so the cast keeps the address
        // and the length; the index just written is canonical for `lengths`, whose sum is
        // the data length (checked above), which is all that `Self` itself requires of its
        // bytes. The result reborrows `output` exclusively for the same lifetime.
        unsafe { &mut *(core::ptr::from_mut::<[u8]>(output) as *mut Self) }
    }

    /// Encodes `value` as a `V` into field `index`.
    ///
    /// # Panics
    ///
    /// When `index` is not less than `N`, or when the encoding's length is not the length
    /// given for field `index` when the run was made.
    ///
    /// # Safety
    ///
    /// Writing any bytes into a field keeps the run valid, so the call itself is sound.
    /// It is unsafe because it decides the field's type: the caller must read field
    /// `index` with [`get_field`](Self::get_field) only as this same `V` (unless it is
    /// validated again as another type).
    #[inline]
    #[track_caller]
    pub unsafe fn set_field_at<V: VarULE + ?Sized, E: EncodeAsVarULE<V> + ?Sized>(&mut self, index: usize, value: &E) {
        let range = self.field_range(index);
        let out = self.bytes.get_mut(range).unwrap_or_default();
        assert_eq!(
            out.len(),
            value.encode_var_ule_len(),
            "field {index} has another length"
        );
        value.encode_var_ule_write(out);
    }

    /// Validates `bytes` as a run of `N` fields (the index only: the fields' types are
    /// checked by [`validate_field`](Self::validate_field)) and views them as a
    /// `MultiFieldsULE`, without copying.
    ///
    /// # Errors
    ///
    /// [`UleError::ParseError`] naming this type when the index is truncated or not
    /// canonical.
    #[inline]
    pub fn parse_bytes(bytes: &[u8]) -> Result<&Self, UleError> {
        <Self as VarULE>::parse_bytes(bytes)
    }

    /// Checks that field `index` holds a valid `V`.
    ///
    /// # Errors
    ///
    /// The error of `V::validate_bytes`.
    ///
    /// # Panics
    ///
    /// When `index` is not less than `N`.
    ///
    /// # Safety
    ///
    /// The check itself reads only the field's bytes and is sound. It is unsafe because
    /// [`get_field::<V>(index)`](Self::get_field) relies on it: a caller that reads a
    /// field as `V` must have validated it (or written it) as exactly that `V`.
    #[inline]
    #[track_caller]
    pub unsafe fn validate_field<V: VarULE + ?Sized>(&self, index: usize) -> Result<(), UleError> {
        V::validate_bytes(self.field_bytes(index))
    }

    /// Field `index`, as a `V`.
    ///
    /// # Panics
    ///
    /// When `index` is not less than `N`.
    ///
    /// # Safety
    ///
    /// Field `index` must have been accepted by
    /// [`validate_field::<V>(index)`](Self::validate_field) or written by
    /// [`set_field_at::<V, _>(index, ..)`](Self::set_field_at), for this same `V`.
    #[inline]
    #[track_caller]
    #[must_use]
    pub unsafe fn get_field<V: VarULE + ?Sized>(&self, index: usize) -> &V {
        // SAFETY: the caller promises that these bytes are a valid `V`.
        unsafe { V::from_bytes_unchecked(self.field_bytes(index)) }
    }

    /// The bytes of field `index`.
    #[inline]
    #[track_caller]
    #[must_use]
    pub fn field_bytes(&self, index: usize) -> &[u8] {
        let range = self.field_range(index);
        self.bytes.get(range).unwrap_or_default()
    }

    /// The bytes of the whole run: index and fields.
    #[inline]
    #[must_use]
    pub fn as_bytes(&self) -> &[u8] {
        &self.bytes
    }

    /// Where the bytes of field `index` lie in the run.
    #[inline]
    #[track_caller]
    fn field_range(&self, index: usize) -> core::ops::Range<usize> {
        assert!(index < N, "field {index} of a run of {N} fields");
        let ends = N * F::INDEX_WIDTH;
        let end_of = |i: usize| {
            let at = i * F::INDEX_WIDTH;
            self.bytes.get(at..at + F::INDEX_WIDTH).map_or(0, F::read_index)
        };
        let start = if index == 0 { 0 } else { end_of(index - 1) };
        ends + start..ends + end_of(index)
    }
}

// SAFETY:
// 1., 2. `MultiFieldsULE` is `repr(transparent)` over `[u8]` (the marker is zero-sized):
//    alignment 1, no padding, no interior mutability.
// 3., 4. Validation accepts exactly the canonical runs of `N` fields, checking every offset
//    against the data with checked slicing, so it never reads out of bounds or panics. The
//    fields' contents are not part of this type's validity: they are checked by
//    `validate_field` before `get_field` reads them.
// 5. The pointer cast keeps the address and the length of `bytes`.
// 6. `to_boxed` is overridden with an equivalent: it copies the same bytes into a box.
unsafe impl<const N: usize, F: VarTesselFormat> VarULE for MultiFieldsULE<N, F> {
    #[inline]
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        match Index::<F>::split(bytes, N) {
            Some(index) if index.offsets_are_canonical() => Ok(()),
            _ => Err(UleError::parse::<Self>()),
        }
    }

    #[inline]
    unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self {
        // SAFETY: `Self` is `repr(transparent)` over `[u8]`, so the two have the same
        // layout and pointer metadata (the byte length); the cast keeps both, and the
        // caller promises that the bytes are a valid run.
        unsafe { &*(core::ptr::from_ref::<[u8]>(bytes) as *const Self) }
    }

    #[inline]
    fn to_boxed(&self) -> Box<Self> {
        let raw: *mut [u8] = Box::into_raw(Box::<[u8]>::from(&self.bytes));
        // SAFETY: `Self` is `repr(transparent)` over `[u8]`, so the box's allocation has
        // the layout that `Box<Self>` frees; the bytes are a copy of a valid run.
        unsafe { Box::from_raw(raw as *mut Self) }
    }
}

impl<const N: usize, F: VarTesselFormat> PartialEq for MultiFieldsULE<N, F> {
    #[inline]
    fn eq(&self, other: &Self) -> bool {
        self.bytes == other.bytes
    }
}

impl<const N: usize, F: VarTesselFormat> Eq for MultiFieldsULE<N, F> {}

impl<const N: usize, F: VarTesselFormat> fmt::Debug for MultiFieldsULE<N, F> {
    /// The bytes of each field (the run does not know the fields' types).
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_list().entries((0..N).map(|i| self.field_bytes(i))).finish()
    }
}

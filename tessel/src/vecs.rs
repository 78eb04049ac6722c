//! Index widths for runs of variable-length values, and the byte formats that use them.
//!
//! A run of variable-length values ([`VarTesselSlice`](crate::VarTesselSlice), and
//! [`MultiFieldsULE`](crate::ule::MultiFieldsULE)) keeps an index of offsets in front of
//! the values' bytes. Each stored number (a count or an offset) takes the same number of
//! bytes, chosen by the format type parameter:
//!
//! | format | bytes per number | largest count and largest data length |
//! |---|---|---|
//! | [`Index8`] | 1 | 255 (`u8::MAX`) |
//! | [`Index16`] (the default) | 2 | 65 535 (`u16::MAX`) |
//! | [`Index32`] | 4 | 4 294 967 295 (`u32::MAX`), or less where `usize` is smaller |
//!
//! "Data length" is the number of bytes of all the values of one run together, not
//! counting the index. A run that exceeds a limit cannot be encoded: the encoder panics
//! with a message that names the limit, and never writes a wrapped or truncated number.
//!
//! # Byte formats
//!
//! All numbers are unsigned, little-endian, and `W` bytes wide (`W` = 1, 2 or 4 as in the
//! table). Nothing is aligned: every format may start at any byte.
//!
//! ## Single values
//!
//! - `u8`, `i8`: one byte. `bool`: one byte, 0 or 1 (any other byte is invalid).
//! - `u16`, `u32`, `u64`, `u128`, their signed forms, `f32` and `f64`
//!   ([`LeBytes`](crate::ule::LeBytes)): the value's 2, 4, 8 or 16 bytes, little-endian
//!   (two's complement for signed integers, IEEE 754 bits for floats).
//! - `char` ([`CharULE`](crate::ule::CharULE)): the code point in 3 bytes, little-endian;
//!   surrogates and values above `U+10FFFF` are invalid.
//! - `[T; N]`: `N` values of `T` back to back.
//! - `str`: its UTF-8 bytes. `[T]` and [`TesselSlice<T>`](crate::TesselSlice): the
//!   values back to back, with no count (the length of the byte string gives it).
//! - A `#[make_ule]` twin: its fields' forms back to back, in field order.
//! - A `#[make_varule]` twin: its fixed-width fields' forms back to back, in field order,
//!   then its variable-length part: the one variable-length field's form, or, when the
//!   struct has several, a [`MultiFieldsULE`](crate::ule::MultiFieldsULE) run of them in
//!   field order (see below). The part ends where the twin's bytes end.
//!
//! ## The index
//!
//! Both formats below contain an *index* of `n` end offsets followed by the *data*:
//!
//! ```text
//! end[0] end[1] ... end[n-1] data
//! ```
//!
//! `end[i]` is the offset, counted from the first byte of `data`, of the byte just past
//! value `i`. Value `i` is `data[end[i-1] .. end[i]]`, with `end[-1]` taken as 0, so a
//! value may be empty. The offsets never decrease, and `end[n-1]` equals the length of
//! `data` exactly: no byte of `data` lies outside a value. (With `n` = 0 the data is
//! empty.) Each value's bytes must be a valid encoding of its own type.
//!
//! ## `VarTesselSlice<T, F>`
//!
//! A sequence of `n` values is `n` as one `W`-byte number, followed by an index of `n`
//! end offsets and the data. The empty sequence is therefore `W` zero bytes: the count and
//! nothing after it (the empty byte string is not a sequence, so cutting a sequence short
//! never yields a valid one).
//!
//! Worked example: the strings `"ab"`, `""`, `"ü"` with [`Index16`]. The data is the
//! UTF-8 bytes `61 62 c3 bc` (4 bytes); the values end at 2, 2 and 4.
//!
//! ```text
//! 03 00 | 02 00  02 00  04 00 | 61 62  c3 bc
//! count | end[0] end[1] end[2]| "ab"   "ü"
//! ```
//!
//! ```
//! use tessel::vecs::Index16;
//! use tessel::VarTessel;
//!
//! let v: VarTessel<str, Index16> = VarTessel::from_elements(&["ab", "", "ü"]);
//! assert_eq!(v.as_bytes(), &[3, 0, 2, 0, 2, 0, 4, 0, 0x61, 0x62, 0xc3, 0xbc]);
//! ```
//!
//! ## `MultiFieldsULE<N, F>`
//!
//! `N` fields, a number fixed by the type, so not stored: an index of `N` end offsets,
//! then the data. `MultiFieldsULE<2, Index8>` holding `"hi"` and the bytes `[7]`:
//!
//! ```text
//! 02     03    | 68 69  07
//! end[0] end[1]| "hi"   [7]
//! ```
//!
//! Two empty fields are `00 00` (with [`Index8`]); every `MultiFieldsULE` with `N >= 1`
//! has at least its `N * W` index bytes.
//!
//! ## Nesting
//!
//! A value of a run may itself be a run. `VarTesselSlice<VarTesselSlice<str, Index8>,
//! Index8>` holding `["a"]` and `[]` is
//!
//! ```text
//! 02 | 03 04 | 01 01 61 | 00
//!    |       | ["a"]    | []
//! ```
//!
//! ```
//! use tessel::vecs::Index8;
//! use tessel::{VarTessel, VarTesselSlice};
//!
//! let v: VarTessel<VarTesselSlice<str, Index8>, Index8> = VarTessel::from_elements(&[vec!["a"], vec![]]);
//! assert_eq!(v.as_bytes(), &[2, 3, 4, 1, 1, b'a', 0]);
//! ```
//!
//! ## Canonical bytes
//!
//! Exactly the byte strings described here are accepted: a truncated index, offsets that
//! go backwards or past the data, data past the last value, and a value that its own type
//! refuses are all errors, and so is every proper prefix of a valid byte string. So every
//! accepted byte string is the one that the encoder writes for the values it holds.
//! Validation takes time linear in the number of bytes: it reads the index and checks
//! each value once.

use core::fmt::Debug;
use core::hash::Hash;

mod sealed {
    pub trait Sealed {}
}

/// The width of the counts and offsets in a run of variable-length values: [`Index8`],
/// [`Index16`] or [`Index32`].
///
/// The trait is sealed: the readers and writers of the byte formats rely on its methods,
/// so only the three formats of this module implement it.
pub trait VarTesselFormat: sealed::Sealed + Copy + Default + Debug + Eq + Ord + Hash + Send + Sync + 'static {
    /// The number of bytes that each count or offset takes.
    const INDEX_WIDTH: usize;
    /// The largest count and the largest data length that the width can hold.
    const MAX_VALUE: usize;
    /// The name of the format, for messages.
    const NAME: &'static str;

    /// Reads a little-endian number from exactly [`INDEX_WIDTH`](Self::INDEX_WIDTH) bytes.
    ///
    /// # Panics
    ///
    /// If `bytes` has another length.
    fn read_index(bytes: &[u8]) -> usize;

    /// Writes `value` as a little-endian number into exactly
    /// [`INDEX_WIDTH`](Self::INDEX_WIDTH) bytes.
    ///
    /// # Panics
    ///
    /// If `value` is larger than [`MAX_VALUE`](Self::MAX_VALUE), or if `out` has another
    /// length.
    fn write_index(value: usize, out: &mut [u8]);
}

macro_rules! index_format {
    ($(#[$doc:meta])* $name:ident: $int:ty, $width:literal) => {
        $(#[$doc])*
        #[derive(Copy, Clone, Default, Debug, PartialEq, Eq, PartialOrd, Ord, Hash)]
        pub struct $name;

        impl sealed::Sealed for $name {}

        impl VarTesselFormat for $name {
            const INDEX_WIDTH: usize = $width;
            const MAX_VALUE: usize = if (<$int>::MAX as u64) < (usize::MAX as u64) {
                <$int>::MAX as usize
            } else {
                usize::MAX
            };
            const NAME: &'static str = stringify!($name);

            #[inline]
            fn read_index(bytes: &[u8]) -> usize {
                let mut le = [0u8; $width];
                le.copy_from_slice(bytes);
                // Lossless: `MAX_VALUE` is at most `usize::MAX`, and on a target where
                // `usize` is narrower than the width the value saturates to a length
                // that no slice can have, so it is refused by the length checks.
                usize::try_from(<$int>::from_le_bytes(le)).unwrap_or(usize::MAX)
            }

            #[inline]
            fn write_index(value: usize, out: &mut [u8]) {
                let narrow = match <$int>::try_from(value) {
                    Ok(narrow) if value <= Self::MAX_VALUE => narrow,
                    _ => panic!("{value} does not fit in {} (at most {})", Self::NAME, Self::MAX_VALUE),
                };
                out.copy_from_slice(&narrow.to_le_bytes());
            }
        }
    };
}

index_format! {
    /// One byte per count or offset: at most 255 values in a run, and at most 255 bytes
    /// of data.
    Index8: u8, 1
}
index_format! {
    /// Two bytes per count or offset: at most 65 535 values in a run, and at most 65 535
    /// bytes of data. The default format.
    Index16: u16, 2
}
index_format! {
    /// Four bytes per count or offset: at most 4 294 967 295 values in a run, and at most
    /// 4 294 967 295 bytes of data (or `usize::MAX` where that is smaller).
    Index32: u32, 4
}

/// Panics with a clear message unless `value` fits the format `F`.
///
/// `what` names the quantity in the message ("values", "bytes of data").
#[track_caller]
pub(crate) fn check_fits<F: VarTesselFormat>(value: usize, what: &str) {
    assert!(
        value <= F::MAX_VALUE,
        "{value} {what} do not fit in a run with {} (at most {})",
        F::NAME,
        F::MAX_VALUE
    );
}

/// A validated index of `n` end offsets and the data that it divides into values.
///
/// Made by [`Index::parse`], which checks the offsets, so that every range that
/// [`Index::range`] returns lies inside `data`.
#[derive(Clone, Copy)]
pub(crate) struct Index<'a, F> {
    ends: &'a [u8],
    data: &'a [u8],
    format: core::marker::PhantomData<F>,
}

impl<'a, F: VarTesselFormat> Index<'a, F> {
    /// The index of no values.
    #[inline]
    pub(crate) fn empty() -> Self {
        Index {
            ends: &[],
            data: &[],
            format: core::marker::PhantomData,
        }
    }

    /// Splits `bytes` into an index of `n` offsets and the data, without checking the
    /// offsets. `None` if `bytes` is too short for the index.
    #[inline]
    pub(crate) fn split(bytes: &'a [u8], n: usize) -> Option<Self> {
        let index_len = n.checked_mul(F::INDEX_WIDTH)?;
        let (ends, data) = bytes.split_at_checked(index_len)?;
        Some(Index {
            ends,
            data,
            format: core::marker::PhantomData,
        })
    }

    /// Whether the offsets are canonical: never decreasing, the last one equal to the
    /// data length (no data when `n` = 0). Then every value's range lies inside the data.
    #[inline]
    pub(crate) fn offsets_are_canonical(&self) -> bool {
        // Without early exits, so that the loop is a plain pass over the index.
        let mut start = 0;
        let mut ordered = true;
        for end in self.ends() {
            ordered &= start <= end;
            start = end;
        }
        ordered && start == self.data.len()
    }

    /// Checks the offsets, then calls `check` on every value's bytes, in order.
    #[inline]
    pub(crate) fn validate<E>(&self, check: impl FnMut(&'a [u8]) -> Result<(), E>, bad: E) -> Result<(), E> {
        if !self.offsets_are_canonical() {
            return Err(bad);
        }
        self.values().try_for_each(check)
    }

    /// The end offsets, in order.
    #[inline]
    pub(crate) fn ends(&self) -> impl Iterator<Item = usize> + 'a {
        self.ends.chunks_exact(F::INDEX_WIDTH).map(F::read_index)
    }

    /// The values' bytes, end to end.
    #[inline]
    pub(crate) fn data(&self) -> &'a [u8] {
        self.data
    }

    /// The number of values.
    #[inline]
    pub(crate) fn len(&self) -> usize {
        self.ends.len() / F::INDEX_WIDTH
    }

    /// The end offset of value `i`, which must be less than [`len`](Self::len).
    #[inline]
    fn end(&self, i: usize) -> usize {
        let at = i * F::INDEX_WIDTH;
        self.ends.get(at..at + F::INDEX_WIDTH).map_or(0, F::read_index)
    }

    /// The bytes of value `i`, or `None` when `i` is out of bounds.
    #[inline]
    pub(crate) fn get(&self, i: usize) -> Option<&'a [u8]> {
        if i >= self.len() {
            return None;
        }
        let start = if i == 0 { 0 } else { self.end(i - 1) };
        self.data.get(start..self.end(i))
    }

    /// The bytes of the values, one by one.
    #[inline]
    pub(crate) fn values(&self) -> IndexValues<'a, F> {
        IndexValues {
            ends: self.ends.chunks_exact(F::INDEX_WIDTH),
            data: self.data,
            start: 0,
            format: core::marker::PhantomData,
        }
    }
}

/// The bytes of each value of an [`Index`], in order.
#[derive(Clone)]
pub(crate) struct IndexValues<'a, F> {
    ends: core::slice::ChunksExact<'a, u8>,
    data: &'a [u8],
    start: usize,
    format: core::marker::PhantomData<F>,
}

impl<F: VarTesselFormat> IndexValues<'_, F> {
    /// The number of values not yet returned.
    #[inline]
    pub(crate) fn remaining(&self) -> usize {
        self.ends.len()
    }
}

impl<'a, F: VarTesselFormat> Iterator for IndexValues<'a, F> {
    type Item = &'a [u8];

    #[inline]
    fn next(&mut self) -> Option<&'a [u8]> {
        let end = F::read_index(self.ends.next()?);
        let value = self.data.get(self.start..end);
        self.start = end;
        value
    }

    #[inline]
    fn size_hint(&self) -> (usize, Option<usize>) {
        (self.ends.len(), Some(self.ends.len()))
    }
}

/// Writes an index of end offsets for values of the given lengths into `out`, which must
/// be exactly the index's length, and returns the data length.
///
/// # Panics
///
/// When the data length does not fit `F` (with a message that says so).
#[track_caller]
pub(crate) fn write_ends<F: VarTesselFormat>(lengths: impl Iterator<Item = usize>, out: &mut [u8]) -> usize {
    let mut end = 0usize;
    let mut chunks = out.chunks_exact_mut(F::INDEX_WIDTH);
    for len in lengths {
        end = end.saturating_add(len);
        check_fits::<F>(end, "bytes of data");
        match chunks.next() {
            Some(chunk) => F::write_index(end, chunk),
            None => panic!("index shorter than the number of values"),
        }
    }
    assert!(chunks.next().is_none(), "index longer than the number of values");
    end
}

/// The length of an index of `n` offsets plus `data` bytes, or a panic if it overflows.
#[track_caller]
pub(crate) fn run_len<F: VarTesselFormat>(n: usize, data: usize) -> usize {
    n.checked_mul(F::INDEX_WIDTH)
        .and_then(|index| index.checked_add(data))
        .expect("run longer than the address space")
}

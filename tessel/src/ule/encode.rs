//! [`EncodeAsVarULE`] and its impls for the standard containers.

use super::{box_from_bytes_unchecked, AsULE, UleError, VarULE, ULE};
use crate::vecs::VarTesselFormat;
use crate::{Tessel, TesselSlice, VarTessel, VarTesselSlice};
use alloc::borrow::{Cow, ToOwned};
use alloc::boxed::Box;
use alloc::string::String;
use alloc::vec;
use alloc::vec::Vec;
use core::mem;

/// A value that can be written into the byte form of the [`VarULE`] type `V`.
///
/// An encoder either gives its encoding as a list of byte slices to be concatenated
/// ([`encode_var_ule_as_slices`](EncodeAsVarULE::encode_var_ule_as_slices)), from which the
/// other two methods are derived, or overrides
/// [`encode_var_ule_len`](EncodeAsVarULE::encode_var_ule_len) and
/// [`encode_var_ule_write`](EncodeAsVarULE::encode_var_ule_write) (then
/// `encode_var_ule_as_slices` may simply panic; no code in this crate calls it when the
/// other two are overridden).
///
/// Implemented for every `VarULE` type and references and boxes of it (encoding itself),
/// for `Cow<V>` and [`VarTesselCow<V>`](crate::VarTesselCow), for `String` (as `str`), for
/// `Vec<T>` (as `[T]`), for [`Tessel<T>`](crate::Tessel) and for `[T]` and `Vec<T>` of
/// [`AsULE`] values (as [`TesselSlice<T>`](crate::TesselSlice)), for
/// [`VarTessel<T>`](crate::VarTessel), and for `[E]`, `&[E]` and `Vec<E>` where
/// `E: EncodeAsVarULE<T>` (as [`VarTesselSlice<T>`](crate::VarTesselSlice)): so a list of
/// `String`s encodes as a `VarTesselSlice<str>`, and a list of lists of them as a
/// `VarTesselSlice<VarTesselSlice<str>>`.
///
/// ```
/// use tessel::ule::encode_varule_to_box;
///
/// let s = String::from("hello");
/// let boxed: Box<str> = encode_varule_to_box(&s);
/// assert_eq!(&*boxed, "hello");
/// ```
///
/// # Safety
///
/// Unsafe code (for example [`encode_varule_to_box`]) relies on the following:
///
/// 1. `encode_var_ule_write(dst)`, given a `dst` of exactly `encode_var_ule_len()` bytes,
///    fills `dst` with bytes that `V::validate_bytes` accepts. It may panic if `dst` has
///    any other length.
/// 2. If `encode_var_ule_as_slices` returns rather than panics, it calls `cb` exactly once,
///    with slices whose concatenation is such a valid `V`, and returns what `cb` returned;
///    the lengths of those slices add up to `encode_var_ule_len()`, and
///    `encode_var_ule_write` writes their concatenation.
/// 3. The three methods give the same result for as long as `self` is not mutated
///    (also not through interior mutability).
#[diagnostic::on_unimplemented(
    message = "`{Self}` cannot be encoded as a `{V}`",
    label = "no `EncodeAsVarULE<{V}>` impl",
    note = "`EncodeAsVarULE<{V}>` is implemented for `{V}` itself, references and boxes of it and `Cow<{V}>`; \
            besides, `String` encodes as `str`, `Vec<T>` as `[T]`, `Tessel<T>` as `TesselSlice<T>`, \
            and a slice or `Vec` of values that encode as `T` as `VarTesselSlice<T>`"
)]
pub unsafe trait EncodeAsVarULE<V: VarULE + ?Sized> {
    /// Calls `cb` with slices whose concatenation is the encoding of `self`, and returns
    /// its result.
    fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R;

    /// The number of bytes of the encoding of `self`.
    #[inline]
    fn encode_var_ule_len(&self) -> usize {
        self.encode_var_ule_as_slices(|slices| slices.iter().map(|s| s.len()).sum())
    }

    /// Writes the encoding of `self` into `dst`, which must be exactly
    /// [`encode_var_ule_len`](EncodeAsVarULE::encode_var_ule_len) bytes long.
    ///
    /// # Panics
    ///
    /// May panic if `dst` has another length.
    #[inline]
    fn encode_var_ule_write(&self, mut dst: &mut [u8]) {
        debug_assert_eq!(self.encode_var_ule_len(), dst.len());
        self.encode_var_ule_as_slices(move |slices| {
            for slice in slices {
                let (head, tail) = mem::take(&mut dst).split_at_mut(slice.len());
                head.copy_from_slice(slice);
                dst = tail;
            }
            assert!(dst.is_empty(), "destination longer than the encoding");
        });
    }
}

/// Encodes `x` into a newly allocated box of its [`VarULE`] form `V`.
///
/// ```
/// use tessel::ule::encode_varule_to_box;
///
/// let v: Vec<u8> = vec![1, 2, 3];
/// let boxed: Box<[u8]> = encode_varule_to_box(&v);
/// assert_eq!(&*boxed, &[1, 2, 3]);
/// ```
pub fn encode_varule_to_box<E, V>(x: &E) -> Box<V>
where
    E: EncodeAsVarULE<V> + ?Sized,
    V: VarULE + ?Sized,
{
    let len = x.encode_var_ule_len();
    let mut bytes = vec![0u8; len];
    x.encode_var_ule_write(&mut bytes);
    let bytes = bytes.into_boxed_slice();
    debug_assert_eq!(
        V::validate_bytes(&bytes),
        Ok::<(), UleError>(()),
        "EncodeAsVarULE of {} wrote bytes that are not a valid {}",
        core::any::type_name::<E>(),
        core::any::type_name::<V>()
    );
    // SAFETY: by the contract of `EncodeAsVarULE` (point 1), `encode_var_ule_write` filled
    // the `encode_var_ule_len()` bytes with a valid `V`.
    unsafe { box_from_bytes_unchecked(bytes) }
}

// SAFETY: the encoding is the value's own bytes, which are valid by contract point 5 of
// `VarULE`; all three methods use `as_bytes`, and `copy_from_slice` panics on a length
// mismatch.
unsafe impl<V: VarULE + ?Sized> EncodeAsVarULE<V> for V {
    #[inline]
    fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
        cb(&[self.as_bytes()])
    }
    #[inline]
    fn encode_var_ule_len(&self) -> usize {
        self.as_bytes().len()
    }
    #[inline]
    fn encode_var_ule_write(&self, dst: &mut [u8]) {
        dst.copy_from_slice(self.as_bytes());
    }
}

/// Implements `EncodeAsVarULE<$v>` for `$ty` by encoding the `&$v` that `$view` gives.
macro_rules! encode_as {
    ($(impl [$($gen:tt)*] for $ty:ty as $v:ty where [$($bounds:tt)*] via |$this:ident| $view:expr;)*) => {$(
        // SAFETY: the encoding is that of the borrowed `$v`, which encodes itself soundly
        // (see the impl of `EncodeAsVarULE<V> for V`); all three methods forward to it.
        unsafe impl<$($gen)*> EncodeAsVarULE<$v> for $ty where $($bounds)* {
            #[inline]
            fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
                let $this = self;
                <$v as EncodeAsVarULE<$v>>::encode_var_ule_as_slices($view, cb)
            }
            #[inline]
            fn encode_var_ule_len(&self) -> usize {
                let $this = self;
                <$v as EncodeAsVarULE<$v>>::encode_var_ule_len($view)
            }
            #[inline]
            fn encode_var_ule_write(&self, dst: &mut [u8]) {
                let $this = self;
                <$v as EncodeAsVarULE<$v>>::encode_var_ule_write($view, dst)
            }
        }
    )*};
}

encode_as! {
    impl ['a, V] for &'a V as V where [V: VarULE + ?Sized] via |this| *this;
    impl [V] for Box<V> as V where [V: VarULE + ?Sized] via |this| this;
    impl ['a, V] for Cow<'a, V> as V where [V: VarULE + ToOwned + ?Sized] via |this| this;
    impl [] for String as str where [] via |this| this.as_str();
    impl ['a] for &'a String as str where [] via |this| this.as_str();
    impl [T] for Vec<T> as [T] where [T: ULE] via |this| this.as_slice();
    impl ['a, T] for &'a Vec<T> as [T] where [T: ULE] via |this| this.as_slice();
    impl ['a, V] for &'a Box<V> as V where [V: VarULE + ?Sized] via |this| this;
    impl ['a, T] for Tessel<'a, T> as TesselSlice<T> where [T: crate::ule::AsULE + 'static] via |this| this.as_slice();
    impl ['a, 'b, T] for &'b Tessel<'a, T> as TesselSlice<T> where [T: crate::ule::AsULE + 'static] via |this| this.as_slice();
    impl ['a, T, F] for VarTessel<'a, T, F> as VarTesselSlice<T, F> where [T: VarULE + ?Sized, F: VarTesselFormat] via |this| this.as_slice();
    impl ['a, 'b, T, F] for &'b VarTessel<'a, T, F> as VarTesselSlice<T, F> where [T: VarULE + ?Sized, F: VarTesselFormat] via |this| this.as_slice();
}

/// Implements `EncodeAsVarULE<TesselSlice<T>>` for `$ty`, a sequence of `T` values, by
/// writing each value's ULE form.
macro_rules! encode_values {
    ($(impl [$($gen:tt)*] for $ty:ty, via |$this:ident| $view:expr;)*) => {$(
        // SAFETY: every value is converted to a `T::ULE`, whose bytes are a valid
        // `T::ULE` (every `ULE` value is), so the concatenation is a valid
        // `TesselSlice<T>` of `len * size_of::<T::ULE>()` bytes, the length reported; the
        // write panics on any other destination length. The length depends only on the
        // number of values, and whatever a value's `Clone` gives, its ULE form is valid.
        unsafe impl<$($gen)* T: AsULE + Clone + 'static> EncodeAsVarULE<TesselSlice<T>> for $ty {
            fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
                let $this = self;
                let ule: Vec<T::ULE> = $view.iter().map(|v| v.clone().to_unaligned()).collect();
                cb(&[T::ULE::slice_as_bytes(&ule)])
            }
            #[inline]
            fn encode_var_ule_len(&self) -> usize {
                let $this = self;
                $view.len() * mem::size_of::<T::ULE>()
            }
            #[inline]
            fn encode_var_ule_write(&self, dst: &mut [u8]) {
                let $this = self;
                let size = mem::size_of::<T::ULE>();
                assert_eq!(dst.len(), $view.len() * size, "wrong destination length");
                if size == 0 {
                    return;
                }
                for (value, out) in $view.iter().zip(dst.chunks_exact_mut(size)) {
                    out.copy_from_slice(T::ULE::slice_as_bytes(&[value.clone().to_unaligned()]));
                }
            }
        }
    )*};
}

encode_values! {
    impl [] for [T], via |this| this;
    impl [] for Vec<T>, via |this| this.as_slice();
}

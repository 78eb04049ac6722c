//! Traits that describe how a type is stored as a key or value of a map.

use crate::ule::AsULE;
use crate::{Tessel, TesselSlice};

/// How values of `Self` are stored when they are the keys or values of a map.
///
/// The trait only names types; it has no methods and puts no bounds on them, so that
/// both fixed-width types and unsized `VarULE` types can implement it:
///
/// - a fixed-width type `T: AsULE` (what `#[make_ule]` generates, and the primitive types
///   here) uses `Container = Tessel<'a, T>`, `Slice = TesselSlice<T>`, `GetType = T::ULE`
///   and `OwnedType = T`;
/// - an unsized `VarULE` type `V` (what `#[make_varule]` generates for its twin) uses a
///   variable-length container, `GetType = V` and `OwnedType = Box<V>`.
///
/// ```
/// use tessel::maps::TesselMapKV;
/// use tessel::ule::LeBytes;
///
/// fn get_type_of<'a, K: TesselMapKV<'a, GetType = G> + ?Sized, G: ?Sized>() {}
/// get_type_of::<u32, LeBytes<4>>();
/// ```
pub trait TesselMapKV<'a> {
    /// The container that holds many values of `Self` (for example `Tessel<'a, Self>`).
    type Container;
    /// The unsized, borrowed form of [`Container`](TesselMapKV::Container) (for example
    /// `TesselSlice<Self>`).
    type Slice: ?Sized;
    /// What a lookup in the container gives a reference to (for example `Self::ULE`).
    type GetType: ?Sized;
    /// The owned form of one value (for example `Self`, or `Box<Self>` for an unsized
    /// type).
    type OwnedType;
}

macro_rules! impl_map_kv {
    ($($ty:ty),*) => {$(
        impl<'a> TesselMapKV<'a> for $ty {
            type Container = Tessel<'a, $ty>;
            type Slice = TesselSlice<$ty>;
            type GetType = <$ty as AsULE>::ULE;
            type OwnedType = $ty;
        }
    )*};
}

impl_map_kv!(u8, u16, u32, u64, u128, i8, i16, i32, i64, i128, f32, f64, bool, char);

//! Unit tests of the runtime's own behaviour.

mod asule;
mod containers;
mod encode;
mod error;
mod from;
mod multi;
mod props;
#[cfg(feature = "serde")]
mod serde;
mod ule;
mod vartessel;
mod varule;

use std::hash::{Hash, Hasher};

/// The hash of `value` under the standard library's default hasher.
pub(crate) fn hash_of<T: Hash + ?Sized>(value: &T) -> u64 {
    let mut hasher = std::collections::hash_map::DefaultHasher::new();
    value.hash(&mut hasher);
    hasher.finish()
}

//! `Serialize` and `Deserialize` for the containers (the `serde` feature).
//!
//! A human-readable format (JSON, for example) sees a sequence of the elements' values;
//! any other format sees the container's bytes as one byte string, which deserialises
//! without copying into the borrowed forms (`&TesselSlice`, `&VarTesselSlice`, and
//! `Tessel`/`VarTessel` when the format lends its input) after validation.

use crate::ule::{AsULE, UleError, VarULE, ULE};
use crate::vecs::VarTesselFormat;
use crate::{Tessel, TesselSlice, VarTessel, VarTesselCow, VarTesselSlice};
use alloc::boxed::Box;
use alloc::vec::Vec;
use core::fmt;
use serde::de::{self, Deserialize, Deserializer, SeqAccess, Visitor};
use serde::ser::{Serialize, Serializer};

impl<T: AsULE + Serialize> Serialize for TesselSlice<T> {
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        if serializer.is_human_readable() {
            serializer.collect_seq(self.iter())
        } else {
            serializer.serialize_bytes(self.as_bytes())
        }
    }
}

impl<T: AsULE + Serialize> Serialize for Tessel<'_, T> {
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        self.as_slice().serialize(serializer)
    }
}

impl<T: VarULE + ?Sized + Serialize, F: VarTesselFormat> Serialize for VarTesselSlice<T, F> {
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        if serializer.is_human_readable() {
            serializer.collect_seq(self.iter())
        } else {
            serializer.serialize_bytes(self.as_bytes())
        }
    }
}

impl<T: VarULE + ?Sized + Serialize, F: VarTesselFormat> Serialize for VarTessel<'_, T, F> {
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        self.as_slice().serialize(serializer)
    }
}

impl<V: VarULE + ?Sized + Serialize> Serialize for VarTesselCow<'_, V> {
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        (**self).serialize(serializer)
    }
}

/// Bytes that a format gave, borrowed from its input when it could.
enum InputBytes<'de> {
    Borrowed(&'de [u8]),
    Owned(Vec<u8>),
}

/// Reads one byte string (or, from formats without one, a sequence of bytes).
struct BytesVisitor;

impl<'de> Visitor<'de> for BytesVisitor {
    type Value = InputBytes<'de>;

    fn expecting(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("a byte string")
    }

    fn visit_borrowed_bytes<E: de::Error>(self, bytes: &'de [u8]) -> Result<Self::Value, E> {
        Ok(InputBytes::Borrowed(bytes))
    }

    fn visit_bytes<E: de::Error>(self, bytes: &[u8]) -> Result<Self::Value, E> {
        Ok(InputBytes::Owned(bytes.to_vec()))
    }

    fn visit_byte_buf<E: de::Error>(self, bytes: Vec<u8>) -> Result<Self::Value, E> {
        Ok(InputBytes::Owned(bytes))
    }

    fn visit_seq<A: SeqAccess<'de>>(self, mut seq: A) -> Result<Self::Value, A::Error> {
        let mut bytes = Vec::with_capacity(seq.size_hint().unwrap_or(0).min(4096));
        while let Some(byte) = seq.next_element::<u8>()? {
            bytes.push(byte);
        }
        Ok(InputBytes::Owned(bytes))
    }
}

/// Reads the byte string of a container from a binary format.
fn input_bytes<'de, D: Deserializer<'de>>(deserializer: D) -> Result<InputBytes<'de>, D::Error> {
    deserializer.deserialize_bytes(BytesVisitor)
}

/// Turns a validation failure into the format's error.
fn invalid<E: de::Error>(error: UleError) -> E {
    E::custom(error)
}

impl<'a, 'de: 'a, T: AsULE + 'static> Deserialize<'de> for &'a TesselSlice<T> {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<Self, D::Error> {
        if deserializer.is_human_readable() {
            return Err(de::Error::custom("&TesselSlice can only deserialize in zero-copy ways"));
        }
        let bytes = <&'de [u8]>::deserialize(deserializer)?;
        TesselSlice::parse_bytes(bytes).map_err(invalid)
    }
}

impl<'a, 'de: 'a, T: AsULE + Deserialize<'de>> Deserialize<'de> for Tessel<'a, T> {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<Self, D::Error> {
        if deserializer.is_human_readable() {
            let values = Vec::<T>::deserialize(deserializer)?;
            return Ok(values.into_iter().collect());
        }
        match input_bytes(deserializer)? {
            InputBytes::Borrowed(bytes) => Tessel::parse_bytes(bytes).map_err(invalid),
            InputBytes::Owned(bytes) => {
                let values = T::ULE::parse_slice(&bytes).map_err(invalid)?;
                Ok(Tessel::new_owned(values.to_vec()))
            }
        }
    }
}

impl<'de, T: AsULE + Deserialize<'de>> Deserialize<'de> for Box<TesselSlice<T>> {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<Self, D::Error> {
        let tessel = Tessel::<T>::deserialize(deserializer)?;
        Ok(TesselSlice::from_boxed_ule_slice(
            tessel.into_ule_vec().into_boxed_slice(),
        ))
    }
}

impl<'a, 'de: 'a, T: VarULE + ?Sized, F: VarTesselFormat> Deserialize<'de> for &'a VarTesselSlice<T, F> {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<Self, D::Error> {
        if deserializer.is_human_readable() {
            return Err(de::Error::custom(
                "&VarTesselSlice can only deserialize in zero-copy ways",
            ));
        }
        let bytes = <&'de [u8]>::deserialize(deserializer)?;
        VarTesselSlice::parse_bytes(bytes).map_err(invalid)
    }
}

impl<'a, 'de: 'a, T, F> Deserialize<'de> for VarTessel<'a, T, F>
where
    T: VarULE + ?Sized,
    F: VarTesselFormat,
    Box<T>: Deserialize<'de>,
{
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<Self, D::Error> {
        if deserializer.is_human_readable() {
            let values = Vec::<Box<T>>::deserialize(deserializer)?;
            return Ok(VarTessel::from_elements(&values));
        }
        match input_bytes(deserializer)? {
            InputBytes::Borrowed(bytes) => VarTessel::parse_bytes(bytes).map_err(invalid),
            InputBytes::Owned(bytes) => {
                VarTesselSlice::<T, F>::validate_bytes(&bytes).map_err(invalid)?;
                // SAFETY: validated just above.
                let boxed = unsafe { VarTesselSlice::from_boxed_bytes(bytes.into_boxed_slice()) };
                Ok(VarTessel::new_owned(boxed))
            }
        }
    }
}

impl<'de, T, F> Deserialize<'de> for Box<VarTesselSlice<T, F>>
where
    T: VarULE + ?Sized,
    F: VarTesselFormat,
    Box<T>: Deserialize<'de>,
{
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<Self, D::Error> {
        Ok(VarTessel::<T, F>::deserialize(deserializer)?.into_boxed())
    }
}

impl<'de, V> Deserialize<'de> for VarTesselCow<'_, V>
where
    V: VarULE + ?Sized,
    Box<V>: Deserialize<'de>,
{
    /// Always owned: the value is read as a `Box<V>`.
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<Self, D::Error> {
        Ok(VarTesselCow::new_owned(Box::<V>::deserialize(deserializer)?))
    }
}

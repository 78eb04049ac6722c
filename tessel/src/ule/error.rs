use core::any::type_name;
use core::fmt;

/// The error returned when bytes are not a valid `ULE` or `VarULE` representation.
///
/// Each variant carries the name of the type that was being parsed, as given by
/// [`core::any::type_name`]. The type may be unsized, so a `VarULE` type can name itself.
///
/// ```
/// use tessel::ule::UleError;
///
/// let e = UleError::length::<u32>(5);
/// assert_eq!(e.to_string(), "Invalid length 5 for slice of type u32");
/// let e = UleError::parse::<str>();
/// assert_eq!(e.to_string(), "Could not parse bytes to type str");
/// ```
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
#[non_exhaustive]
pub enum UleError {
    /// The byte length does not fit the type, for example it is not a multiple of the
    /// size of a fixed-width type.
    InvalidLength {
        /// The name of the type that was being parsed.
        ty: &'static str,
        /// The length of the offending byte slice.
        len: usize,
    },
    /// The bytes have a suitable length but do not represent a valid value.
    ParseError {
        /// The name of the type that was being parsed.
        ty: &'static str,
    },
}

impl UleError {
    /// An [`UleError::InvalidLength`] for the type `T` and the byte length `len`.
    #[inline]
    #[must_use]
    pub fn length<T: ?Sized>(len: usize) -> UleError {
        UleError::InvalidLength {
            ty: type_name::<T>(),
            len,
        }
    }

    /// An [`UleError::ParseError`] for the type `T`.
    #[inline]
    #[must_use]
    pub fn parse<T: ?Sized>() -> UleError {
        UleError::ParseError { ty: type_name::<T>() }
    }

    /// The name of the type that could not be parsed.
    #[inline]
    #[must_use]
    pub fn type_name(&self) -> &'static str {
        match *self {
            UleError::InvalidLength { ty, .. } | UleError::ParseError { ty } => ty,
        }
    }
}

impl fmt::Display for UleError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match *self {
            UleError::InvalidLength { ty, len } => {
                write!(f, "Invalid length {len} for slice of type {ty}")
            }
            UleError::ParseError { ty } => write!(f, "Could not parse bytes to type {ty}"),
        }
    }
}

impl core::error::Error for UleError {}

//! Tests of `tessel-derive` against the real compiler; the library itself is empty.
//!
//! - `tests/derive_ule.rs`, `tests/derive_varule.rs`, `tests/make_ule_struct.rs`,
//!   `tests/make_ule_enum.rs`, `tests/deep_nesting.rs`: the generated code at run time.
//! - `tests/ui.rs`: the compile errors users see, from `tests/ui/*.rs`.
//!
//! `build.rs` writes the inputs that are too large to write by hand (a type nested in
//! thousands of parentheses, an enum with all 256 discriminants).

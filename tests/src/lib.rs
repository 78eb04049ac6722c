//! Tests of `tessel-derive` against the real compiler; the library itself is empty.
//!
//! - `tests/derive_ule.rs`, `tests/derive_varule.rs`, `tests/make_ule_struct.rs`,
//!   `tests/make_ule_enum.rs`, `tests/make_varule.rs`, `tests/make_varule_impls.rs`: the
//!   generated code at run time.
//! - `tests/deep_nesting.rs`: field types inside thousands of parentheses.
//! - `tests/name_clashes.rs`: field types that name constants whose names generated code
//!   also uses.
//! - `tests/unused_items.rs`: generated items that nothing uses add no warning.
//! - `tests/ui.rs`: the compile errors users see, from `tests/ui/*.rs`.
//! - `consumer/` and `consumer-2024/`: a user's crate with every form of the macros, in
//!   editions 2021 and 2024, which the workspace's clippy run checks under `clippy::pedantic`.
//! - `tests/rust_version.rs`: the declared `rust-version` is not below that of any
//!   dependency that a build compiles.
//! - `tests/external_crate.rs`: builds and runs `external/`, a crate outside the workspace
//!   that uses `#[make_varule]` with every kind of field and serde through `tessel`.
//! - `tests/containers.rs`: a user's struct holding the runtime's containers derives the
//!   standard traits and serde.
//!
//! Every test file denies warnings, so that a warning in generated code fails the build.
//! `build.rs` writes the inputs that are too large to write by hand (a type nested in
//! thousands of parentheses, an enum with all 256 discriminants).

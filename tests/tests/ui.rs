//! The compile errors that users see, one `tests/ui/*.rs` file per kind of error; the
//! expected output is in the `.stderr` file beside each.

#[test]
fn ui() {
    let t = trybuild::TestCases::new();
    t.compile_fail("tests/ui/*.rs");
}

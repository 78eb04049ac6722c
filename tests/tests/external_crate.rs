//! `tests/external` is a crate outside the workspace that depends on `tessel` by path,
//! with its `derive` and `serde` features, as a user's crate would: every kind of
//! unsized field under `#[make_varule]`, a table of records, serde. It must build without
//! warnings (it denies them) and run.

use std::path::Path;
use std::process::Command;

#[test]
fn external_crate_builds_and_runs() {
    let manifest = Path::new(env!("CARGO_MANIFEST_DIR")).join("external/Cargo.toml");
    let target = Path::new(env!("CARGO_TARGET_TMPDIR")).join("external");
    let out = Command::new(env!("CARGO"))
        .args(["run", "--quiet", "--locked", "--manifest-path"])
        .arg(&manifest)
        .env("CARGO_TARGET_DIR", &target)
        .output()
        .expect("cargo runs");
    let stderr = String::from_utf8_lossy(&out.stderr);
    assert!(out.status.success(), "the external crate failed:\n{stderr}");
    assert_eq!(String::from_utf8_lossy(&out.stdout), "external crate: ok\n");
}

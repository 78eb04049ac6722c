//! Writes test inputs that are too large to write by hand into `OUT_DIR`:
//!
//! - `deep.rs`: structs whose field types sit inside `TESSEL_TEST_DEPTH` (default 5000)
//!   nested parentheses, `((((bool))))`, under `derive(ULE)` and `#[make_ule]`;
//! - `full_enum.rs`: a `#[make_ule]` enum with all 256 discriminants, and the list of its
//!   variants.

use std::env;
use std::fmt::Write as _;
use std::fs;
use std::path::Path;

fn nested(depth: usize, ty: &str) -> String {
    format!("{}{ty}{}", "(".repeat(depth), ")".repeat(depth))
}

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=TESSEL_TEST_DEPTH");
    let depth: usize = match env::var("TESSEL_TEST_DEPTH") {
        Ok(text) => text.parse().expect("TESSEL_TEST_DEPTH must be a number"),
        Err(_) => 5000,
    };
    let out_dir = env::var("OUT_DIR").expect("cargo sets OUT_DIR");
    let out = Path::new(&out_dir);

    let deep = format!(
        "/// How deeply the field types below are nested.\n\
         pub const DEPTH: usize = {depth};\n\
         #[derive(tessel::ule::ULE, Copy, Clone)]\n\
         #[repr(C, packed)]\n\
         pub struct DeepULE {{ pub flag: {flag}, pub byte: u8 }}\n\
         #[tessel::make_ule(DeepPairULE)]\n\
         #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]\n\
         pub struct DeepPair {{ pub flag: {flag}, pub wide: {wide} }}\n",
        flag = nested(depth, "bool"),
        wide = nested(depth, "u32"),
    );
    fs::write(out.join("deep.rs"), deep).expect("write deep.rs");

    let mut full = String::from(
        "#[tessel::make_ule(FullULE)]\n\
         #[repr(u8)]\n\
         #[derive(Copy, Clone, PartialEq, Eq, Debug)]\n\
         enum Full {\n",
    );
    for i in 0..=255u32 {
        writeln!(full, "    V{i} = {i},").unwrap();
    }
    full.push_str("}\n\nconst FULL: [Full; 256] = [\n");
    for i in 0..=255u32 {
        writeln!(full, "    Full::V{i},").unwrap();
    }
    full.push_str("];\n");
    fs::write(out.join("full_enum.rs"), full).expect("write full_enum.rs");
}

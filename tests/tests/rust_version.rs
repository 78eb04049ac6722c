//! The `rust-version` that each package of the workspace declares is not below the
//! `rust-version` of anything a build of it compiles: its normal and build dependencies,
//! and theirs, as resolved in the lockfile. Dev-dependencies are not part of a user's build.
#![deny(warnings)]

use serde_json::Value;
use std::collections::{HashMap, HashSet};
use std::process::Command;

/// `"1.85"` or `"1.65.0"` as a comparable triple.
fn version(text: &str) -> (u64, u64, u64) {
    let mut parts = text.split('.').map(|p| p.parse::<u64>().expect("numeric rust-version"));
    let mut next = || parts.next().unwrap_or(0);
    (next(), next(), next())
}

fn metadata() -> Value {
    let cargo = std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_owned());
    let output = Command::new(cargo)
        .args(["metadata", "--format-version", "1", "--locked"])
        .current_dir(env!("CARGO_MANIFEST_DIR"))
        .output()
        .expect("run cargo metadata");
    assert!(output.status.success(), "{}", String::from_utf8_lossy(&output.stderr));
    serde_json::from_slice(&output.stdout).expect("cargo metadata gives JSON")
}

/// Whether a dependency edge is one a build of the dependent compiles (not dev-only).
fn is_built(dep: &Value) -> bool {
    dep["dep_kinds"]
        .as_array()
        .expect("dep_kinds")
        .iter()
        .any(|kind| kind["kind"].as_str() != Some("dev"))
}

/// Every package that a build of `root` compiles, `root` excluded.
fn built_deps<'a>(root: &'a str, edges: &HashMap<&'a str, Vec<&'a str>>) -> HashSet<&'a str> {
    let mut seen = HashSet::new();
    let mut todo = vec![root];
    while let Some(id) = todo.pop() {
        for &dep in edges.get(id).into_iter().flatten() {
            if seen.insert(dep) {
                todo.push(dep);
            }
        }
    }
    seen
}

#[test]
fn declared_rust_version_covers_dependencies() {
    let meta = metadata();
    let packages: HashMap<&str, &Value> = meta["packages"]
        .as_array()
        .expect("packages")
        .iter()
        .map(|p| (p["id"].as_str().expect("id"), p))
        .collect();
    let edges: HashMap<&str, Vec<&str>> = meta["resolve"]["nodes"]
        .as_array()
        .expect("resolve nodes")
        .iter()
        .map(|node| {
            let deps = node["deps"].as_array().expect("deps").iter().filter(|d| is_built(d));
            (
                node["id"].as_str().expect("id"),
                deps.map(|d| d["pkg"].as_str().expect("pkg")).collect(),
            )
        })
        .collect();
    let mut checked = 0;
    let mut too_low = Vec::new();
    for member in meta["workspace_members"].as_array().expect("workspace_members") {
        let member = member.as_str().expect("member id");
        let package = packages[member];
        let name = package["name"].as_str().expect("name");
        let declared = package["rust_version"]
            .as_str()
            .unwrap_or_else(|| panic!("{name} declares no rust-version"));
        for dep in built_deps(member, &edges) {
            let dep = packages[dep];
            checked += 1;
            if let Some(needed) = dep["rust_version"].as_str() {
                if version(needed) > version(declared) {
                    let dep_name = format!(
                        "{} {}",
                        dep["name"].as_str().unwrap_or("?"),
                        dep["version"].as_str().unwrap_or("?")
                    );
                    too_low.push(format!("{name} declares {declared}, {dep_name} needs {needed}"));
                }
            }
        }
    }
    assert!(checked > 0, "no dependency was looked at");
    assert!(too_low.is_empty(), "rust-version too low:\n{}", too_low.join("\n"));
}

//! The macro crate's build script, run on its own with a stand-in compiler that
//! logs when each compile starts and ends: how many compilers it runs at once
//! under cargo's jobserver, that it gives every token back, and what it prints
//! when no compiler exists.
#![cfg(unix)]

use std::fs::{self, OpenOptions};
use std::io::{Read, Write};
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::thread;
use std::time::{Duration, Instant};

/// Writes the object named after `-o`, after logging its start and a pause.
const FAKE_CXX: &str = "#!/bin/sh\necho start >> \"$FAKE_CXX_LOG\"\nsleep 0.3\necho end >> \"$FAKE_CXX_LOG\"\n\
while [ $# -gt 0 ]; do if [ \"$1\" = -o ]; then : > \"$2\"; fi; shift; done\n";

const HOST: &str = "tessel-test-host";

/// The build script, compiled once per test into its own folder.
fn build_script(dir: &Path) -> PathBuf {
    let _ = fs::remove_dir_all(dir);
    fs::create_dir_all(dir.join("out")).unwrap();
    let source = Path::new(env!("CARGO_MANIFEST_DIR")).join("../tessel-derive/build.rs");
    let exe = dir.join("build-script");
    let rustc = std::env::var("RUSTC").unwrap_or_else(|_| "rustc".to_owned());
    let status = Command::new(rustc)
        .args(["--edition", "2021", "--crate-name", "build_script_build", "-o"])
        .arg(&exe)
        .arg(&source)
        .status()
        .unwrap();
    assert!(status.success(), "the build script does not compile");
    let cxx = dir.join("fake-cxx");
    fs::write(&cxx, FAKE_CXX).unwrap();
    assert!(Command::new("chmod").arg("+x").arg(&cxx).status().unwrap().success());
    exe
}

/// Runs the script as cargo would; a script still running after a minute
/// (waiting for a token that never comes) is killed and fails the test.
fn run(dir: &Path, exe: &Path, cxx: &Path, makeflags: &str) -> Output {
    let mut child = Command::new(exe)
        .current_dir(Path::new(env!("CARGO_MANIFEST_DIR")).join("../tessel-derive"))
        .env("OUT_DIR", dir.join("out"))
        .env("HOST", HOST)
        .env("NUM_JOBS", "6")
        .env("CARGO_MAKEFLAGS", makeflags)
        .env(format!("CXX_{HOST}"), cxx)
        .env(format!("AR_{HOST}"), "true")
        .env("FAKE_CXX_LOG", dir.join("log"))
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
        .unwrap();
    let start = Instant::now();
    while child.try_wait().unwrap().is_none() {
        if start.elapsed() > Duration::from_secs(60) {
            let _ = child.kill();
            panic!("the build script still runs after a minute");
        }
        thread::sleep(Duration::from_millis(20));
    }
    child.wait_with_output().unwrap()
}

/// (compiles started, most running at once) from the stand-in's log.
fn concurrency(log: &Path) -> (usize, usize) {
    let (mut started, mut running, mut most) = (0, 0, 0);
    for line in fs::read_to_string(log).unwrap().lines() {
        if line == "start" {
            started += 1;
            running += 1;
            most = most.max(running);
        } else {
            running -= 1;
        }
    }
    (started, most)
}

#[test]
fn compilers_beyond_the_first_wait_for_jobserver_tokens() {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("build_script_jobserver");
    let exe = build_script(&dir);
    let fifo = dir.join("jobs");
    assert!(Command::new("mkfifo").arg(&fifo).status().unwrap().success());
    // Held open for reading and writing, so the fifo keeps its bytes.
    let mut jobs = OpenOptions::new().read(true).write(true).open(&fifo).unwrap();
    jobs.write_all(b"+").unwrap();
    let out = run(
        &dir,
        &exe,
        &dir.join("fake-cxx"),
        &format!("-j --jobserver-auth=fifo:{}", fifo.display()),
    );
    assert!(out.status.success(), "{}", String::from_utf8_lossy(&out.stderr));
    let (started, most) = concurrency(&dir.join("log"));
    assert!(started >= 6, "{started} units for six jobs");
    assert_eq!(most, 2, "one token beside the script's own");
    // Exactly the one token given is back: the bytes before our marker
    // (read one at a time, so that a lost token cannot block the test).
    jobs.write_all(b"x").unwrap();
    let mut back = Vec::new();
    let mut byte = [0u8];
    while back.last() != Some(&b'x') {
        jobs.read_exact(&mut byte).unwrap();
        back.push(byte[0]);
    }
    assert_eq!(back, b"+x");
}

#[test]
fn without_a_usable_jobserver_num_jobs_bounds_the_compilers() {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("build_script_no_jobserver");
    let exe = build_script(&dir);
    // Descriptors that are not open: the script must not use them.
    let out = run(&dir, &exe, &dir.join("fake-cxx"), "-j --jobserver-auth=900,901");
    assert!(out.status.success(), "{}", String::from_utf8_lossy(&out.stderr));
    let (started, most) = concurrency(&dir.join("log"));
    assert!(started >= 6, "{started} units for six jobs");
    assert!(most > 1 && most <= 6, "{most} compilers at once");
    let stdout = String::from_utf8_lossy(&out.stdout);
    assert!(
        stdout.contains(&format!("cargo:rerun-if-env-changed=CXX_{HOST}\n")),
        "{stdout}"
    );
    assert!(stdout.contains("cargo:rustc-link-lib=static=tessel_core\n"), "{stdout}");
}

#[test]
fn a_missing_compiler_is_one_error_line() {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("build_script_no_compiler");
    let exe = build_script(&dir);
    let out = run(&dir, &exe, &dir.join("no-such-c++"), "");
    assert_eq!(out.status.code(), Some(1));
    assert_eq!(
        String::from_utf8_lossy(&out.stdout),
        "",
        "nothing for cargo after a failure"
    );
    let stderr = String::from_utf8_lossy(&out.stderr);
    let expected = format!(
        "error: tessel-derive needs a C++20 compiler (GCC 12 or Clang 15 or newer) and found no `{}`: install one, \
         or set the CXX environment variable to its path\n",
        dir.join("no-such-c++").display()
    );
    assert_eq!(stderr, expected);
}

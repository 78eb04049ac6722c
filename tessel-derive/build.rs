//! Compiles the C++ core (every `.cpp` file under `core/src`) into a static
//! library that is linked into the proc macro.
//!
//! Proc macros always run on the host, so the core is built with the host's
//! C++ compiler, driven from here without build-time dependencies: the
//! sources are grouped into as many unity files as there are jobs (balanced by
//! estimated compile cost), the groups are compiled in parallel, as many at
//! once as cargo's jobserver allows, and archived with `ar`.
//!
//! The compiler is `$CXX` (or `$HOST_CXX`, or `$CXX_<host triple>`), `c++` by
//! default; `$CXXFLAGS` (same variants) is added after our own flags, and
//! `$AR` names the archiver. On MSVC the `cc` crate does the job.
//!
//! This script sits on the critical path of every cold build of a user's
//! crate, so it is written to compile fast: plain loops and concrete types,
//! few generic calls and closures, no sorting from the standard library.

use std::fs;
use std::path::{Path, PathBuf};

const CORE_SRC: &str = "core/src";
const LIB_NAME: &str = "tessel_core";

fn main() {
    let mut sources = Vec::new();
    cpp_sources(Path::new(CORE_SRC), &mut sources);
    #[cfg(target_env = "msvc")]
    msvc::build(&sources);
    #[cfg(not(target_env = "msvc"))]
    unix::build(&sources);
    // After the build: a failed build script runs again anyway, and its output
    // is then only the error.
    println!("cargo:rerun-if-changed={CORE_SRC}");
    println!("cargo:rerun-if-changed=build.rs");
}

/// Adds every `.cpp` file below `dir` to `found`, each with its size in bytes.
fn cpp_sources(dir: &Path, found: &mut Vec<(u64, PathBuf)>) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => panic!("cannot read {}: {e}", dir.display()),
    };
    for entry in entries {
        let entry = match entry {
            Ok(entry) => entry,
            Err(e) => panic!("cannot read {}: {e}", dir.display()),
        };
        let path = entry.path();
        let Ok(meta) = fs::metadata(&path) else { continue };
        if meta.is_dir() {
            cpp_sources(&path, found);
        } else if path.extension() == Some("cpp".as_ref()) {
            found.push((meta.len(), path));
        }
    }
}

#[cfg(not(target_env = "msvc"))]
mod unix {
    use std::fs::{File, OpenOptions};
    use std::io::{ErrorKind, Read, Write};
    #[cfg(unix)]
    use std::os::unix::fs::FileTypeExt;
    use std::path::{Path, PathBuf};
    use std::process::{exit, Child, Command, Stdio};
    use std::thread::{self, JoinHandle};
    use std::time::Duration;
    use std::{env, fs};

    use super::{CORE_SRC, LIB_NAME};

    /// Our flags. The core is always optimised: users' dev builds run it on
    /// every expansion.
    const FLAGS: [&str; 6] = [
        "-std=c++20",
        "-fPIC",
        "-fexceptions",
        "-Wall",
        "-Wextra",
        "-Wpedantic",
    ];

    /// The sources that run on every token of every expansion (building,
    /// quoting, printing and encoding token streams) are built with -O1, which expands
    /// as fast as -O2 and compiles faster. The rest (the parser, the lexer of
    /// templates, the generators' glue) runs a few times per item and is
    /// built with -Og: it then costs expansions about 1% more instructions
    /// and compiles 30-45% faster.
    const HOT: [&str; 5] = [
        "platform/base.cpp",
        "platform/bridge.cpp",
        "platform/printer.cpp",
        "platform/quote.cpp",
        "platform/tokens.cpp",
    ];

    /// Compile cost per byte of source, relative: -O1 against -Og.
    const HOT_COST: u64 = 4;
    const COLD_COST: u64 = 3;

    /// The host's tools and flags, with the names of the environment variables
    /// read to find them (for `cargo:rerun-if-env-changed`).
    struct Host {
        triple: String,
        read: Vec<String>,
    }

    pub fn build(sources: &[(u64, PathBuf)]) {
        let Some(out_dir) = env::var_os("OUT_DIR") else {
            fail("cargo sets no OUT_DIR")
        };
        let out_dir = PathBuf::from(out_dir);
        let mut host = Host {
            triple: env::var("HOST").unwrap_or_default(),
            read: Vec::new(),
        };
        let cxx = host.var("CXX").unwrap_or(String::from("c++"));
        let user_flags = host.var("CXXFLAGS").unwrap_or_default();
        let include = match fs::canonicalize(CORE_SRC) {
            Ok(path) => path,
            Err(e) => fail(&format!("cannot find {CORE_SRC}: {e}")),
        };

        // One compiler runs on the token cargo holds for this script; each
        // further one waits for a token from cargo's jobserver, if there is
        // one, or for one of ours to end, so that together they stay within `-j`.
        let mut costed: Vec<Source> = Vec::new();
        for (size, path) in sources {
            let fast = is_hot(path);
            let cost = size * if fast { HOT_COST } else { COLD_COST };
            costed.push(Source { cost, path: path.clone(), hot: fast });
        }
        let groups = units(balanced_groups(&costed, jobs()));
        let mut jobs = Jobs {
            limit: jobs(),
            running: Vec::new(),
            jobserver: Jobserver::from_env(),
            failed: false,
        };
        let mut objects: Vec<PathBuf> = Vec::new();
        for (i, (hot, group)) in groups.iter().enumerate() {
            let unit = out_dir.join(format!("core_{i}.cpp"));
            let object = out_dir.join(format!("core_{i}.o"));
            write_unit(&unit, group);
            // `CXX` may name a wrapper with its compiler, such as `ccache g++`.
            let cxx_words = words(&cxx);
            let mut command = Command::new(cxx_words.first().copied().unwrap_or("c++"));
            for word in cxx_words.iter().skip(1) {
                command.arg(word);
            }
            command.arg(if *hot { "-O1" } else { "-Og" });
            for flag in FLAGS {
                command.arg(flag);
            }
            command.arg("-I").arg(&include);
            for flag in words(&user_flags) {
                command.arg(flag);
            }
            command.arg("-c").arg(&unit).arg("-o").arg(&object).stdin(Stdio::null());
            if i > 0 {
                jobs.wait_for_slot(&cxx);
            }
            let child = spawn(&mut command, &cxx);
            jobs.running.push((unit, child));
            objects.push(object);
        }
        jobs.finish(&cxx);
        if jobs.failed {
            exit(1);
        }
        archive(&out_dir, &objects, &mut host);
        // Printed only once the build has succeeded, so that a failure shows
        // nothing but its error line.
        let stdlib = cxx_stdlib(&mut host);
        for var in &host.read {
            println!("cargo:rerun-if-env-changed={var}");
        }
        println!("cargo:rustc-link-search=native={}", out_dir.display());
        println!("cargo:rustc-link-lib=static={LIB_NAME}");
        println!("cargo:rustc-link-lib=dylib={stdlib}");
    }

    fn is_hot(path: &Path) -> bool {
        for hot in HOT {
            if path.ends_with(hot) {
                return true;
            }
        }
        false
    }

    /// A source with its estimated compile cost and optimisation.
    struct Source {
        cost: u64,
        path: PathBuf,
        hot: bool,
    }

    /// The units to compile: each balanced group split into its hot sources
    /// and the rest (one after the other they take the group's share of the
    /// time), heaviest first.
    fn units(groups: Vec<Vec<&Source>>) -> Vec<(bool, Vec<&Path>)> {
        let mut units: Vec<(u64, bool, Vec<&Path>)> = Vec::new();
        for group in groups {
            for hot in [true, false] {
                let mut unit: Vec<&Path> = Vec::new();
                let mut cost = 0;
                for source in &group {
                    if source.hot == hot {
                        unit.push(&source.path);
                        cost += source.cost;
                    }
                }
                if !unit.is_empty() {
                    units.push((cost, hot, unit));
                }
            }
        }
        for i in 1..units.len() {
            let mut j = i;
            while j > 0 && units[j].0 > units[j - 1].0 {
                units.swap(j, j - 1);
                j -= 1;
            }
        }
        let mut out = Vec::new();
        for (_, hot, unit) in units {
            out.push((hot, unit));
        }
        out
    }

    /// A unity file: one `#include` per source of the group.
    fn write_unit(unit: &Path, group: &[&Path]) {
        let mut text = String::from("// Generated by build.rs: one unity unit of the core.\n");
        for source in group {
            match fs::canonicalize(source) {
                Ok(path) => {
                    text.push_str("#include \"");
                    text.push_str(&path.display().to_string());
                    text.push_str("\"\n");
                }
                Err(e) => fail(&format!("cannot read {}: {e}", source.display())),
            }
        }
        let same = matches!(fs::read(unit), Ok(old) if old == text.as_bytes());
        if !same {
            if let Err(e) = fs::write(unit, text) {
                fail(&format!("cannot write {}: {e}", unit.display()));
            }
        }
    }

    fn spawn(command: &mut Command, cxx: &str) -> Child {
        match command.spawn() {
            Ok(child) => child,
            Err(e) if e.kind() == ErrorKind::NotFound => fail(&format!(
                "tessel-derive needs a C++20 compiler (GCC 12 or Clang 15 or newer) and found no `{cxx}`: install one, \
                 or set the CXX environment variable to its path"
            )),
            Err(e) => fail(&format!("cannot run the C++ compiler `{cxx}`: {e}")),
        }
    }

    fn archive(out_dir: &Path, objects: &[PathBuf], host: &mut Host) {
        let ar = host.var("AR").unwrap_or(String::from("ar"));
        let lib = out_dir.join(format!("lib{LIB_NAME}.a"));
        let _ = fs::remove_file(&lib);
        let mut command = Command::new(&ar);
        command.arg("crs").arg(&lib);
        for object in objects {
            command.arg(object);
        }
        match command.status() {
            Ok(status) if status.success() => {}
            Ok(status) => fail(&format!("the archiver `{ar}` failed ({status})")),
            Err(e) => fail(&format!("cannot run the archiver `{ar}` (set AR to its path): {e}")),
        }
    }

    /// The C++ standard library to link: `$CXXSTDLIB`, else the platform's.
    fn cxx_stdlib(host: &mut Host) -> String {
        if let Some(lib) = host.var("CXXSTDLIB") {
            return lib;
        }
        for word in host.triple.split('-') {
            if word == "apple" || word == "freebsd" || word == "openbsd" || word.starts_with("android") {
                return String::from("c++");
            }
        }
        String::from("stdc++")
    }

    impl Host {
        /// The first of `$<NAME>_<host>` (with `-` or `_` in the triple),
        /// `$HOST_<NAME>` and `$<NAME>` that is set, as cc-based builds read them.
        fn var(&mut self, name: &str) -> Option<String> {
            let mut underscored = String::new();
            for c in self.triple.chars() {
                underscored.push(if c == '-' { '_' } else { c });
            }
            let candidates = [
                format!("{name}_{}", self.triple),
                format!("{name}_{underscored}"),
                format!("HOST_{name}"),
                String::from(name),
            ];
            let mut found = None;
            for var in candidates {
                if found.is_none() {
                    if let Ok(value) = env::var(&var) {
                        if !words(&value).is_empty() {
                            found = Some(value);
                        }
                    }
                }
                self.read.push(var);
            }
            found
        }
    }

    /// Splits `files` into at most `groups` lists of about equal total cost:
    /// the costliest files first, each to the lightest list so far. Each list
    /// is in path order, so the unity files only change with the sources.
    fn balanced_groups(files: &[Source], groups: usize) -> Vec<Vec<&Source>> {
        let mut order: Vec<&Source> = Vec::new();
        for file in files {
            order.push(file);
        }
        // Insertion sort, costliest first (a handful of files, and no generic
        // sort to compile).
        for i in 1..order.len() {
            let mut j = i;
            while j > 0 && heavier(order[j], order[j - 1]) {
                order.swap(j, j - 1);
                j -= 1;
            }
        }
        let count = groups.clamp(1, files.len().max(1));
        let mut load: Vec<u64> = Vec::new();
        let mut bins: Vec<Vec<&Source>> = Vec::new();
        for _ in 0..count {
            load.push(0);
            bins.push(Vec::new());
        }
        for file in order {
            let mut lightest = 0;
            for bin in 1..count {
                if load[bin] < load[lightest] {
                    lightest = bin;
                }
            }
            load[lightest] += file.cost;
            bins[lightest].push(file);
        }
        let mut groups: Vec<Vec<&Source>> = Vec::new();
        for mut bin in bins {
            for i in 1..bin.len() {
                let mut j = i;
                while j > 0 && bin[j].path < bin[j - 1].path {
                    bin.swap(j, j - 1);
                    j -= 1;
                }
            }
            if !bin.is_empty() {
                groups.push(bin);
            }
        }
        groups
    }

    /// Orders files by cost, costliest first, then by path.
    fn heavier(a: &Source, b: &Source) -> bool {
        a.cost > b.cost || (a.cost == b.cost && a.path < b.path)
    }

    /// `text` split at ASCII whitespace, as a shell would split plain words.
    fn words(text: &str) -> Vec<&str> {
        let bytes = text.as_bytes();
        let mut words = Vec::new();
        let mut start = 0;
        for i in 0..=bytes.len() {
            if i == bytes.len() || bytes[i].is_ascii_whitespace() {
                if start < i {
                    words.push(&text[start..i]);
                }
                start = i + 1;
            }
        }
        words
    }

    /// How many compiler processes to run at once: cargo's job count.
    fn jobs() -> usize {
        if let Ok(n) = env::var("NUM_JOBS") {
            if let Ok(n) = n.parse::<usize>() {
                return n.max(1);
            }
        }
        match std::thread::available_parallelism() {
            Ok(n) => n.get(),
            Err(_) => 1,
        }
    }

    /// The compilers running, each with its unity file, and the jobs they use.
    struct Jobs {
        /// `NUM_JOBS`: how many may run at once without a jobserver.
        limit: usize,
        running: Vec<(PathBuf, Child)>,
        jobserver: Option<Jobserver>,
        failed: bool,
    }

    impl Jobs {
        /// Returns once another compiler may start: a token came from the
        /// jobserver, or one of ours ended (its slot is reused). Without a
        /// jobserver, up to `NUM_JOBS` run at once.
        fn wait_for_slot(&mut self, cxx: &str) {
            loop {
                if self.jobserver.is_none() && self.running.len() < self.limit {
                    return;
                }
                if let Some(jobserver) = &mut self.jobserver {
                    if jobserver.poll_token() {
                        return;
                    }
                }
                if self.reap_one(cxx) {
                    return;
                }
                thread::sleep(Duration::from_millis(2));
            }
        }

        /// Takes the status of one compiler that has ended, if any has.
        fn reap_one(&mut self, cxx: &str) -> bool {
            for i in 0..self.running.len() {
                if let Ok(Some(status)) = self.running[i].1.try_wait() {
                    let (unit, _) = self.running.remove(i);
                    self.check(status.success(), &unit, cxx);
                    return true;
                }
            }
            false
        }

        /// Waits for every compiler, giving each token back as soon as the
        /// compilers left no longer need it.
        fn finish(&mut self, cxx: &str) {
            if let Some(jobserver) = &mut self.jobserver {
                jobserver.cancel_request();
            }
            while !self.running.is_empty() {
                let (unit, mut child) = self.running.remove(0);
                let ok = matches!(child.wait(), Ok(status) if status.success());
                if let Some(jobserver) = &mut self.jobserver {
                    jobserver.release();
                }
                self.check(ok, &unit, cxx);
            }
        }

        fn check(&mut self, ok: bool, unit: &Path, cxx: &str) {
            if !ok {
                eprintln!("error: the C++ compiler `{cxx}` failed on {}", unit.display());
                self.failed = true;
            }
        }
    }

    /// A client of the jobserver that cargo names in `CARGO_MAKEFLAGS`: a pipe
    /// (`--jobserver-auth=R,W`, opened again through `/dev/fd`) or a named
    /// fifo (`--jobserver-auth=fifo:PATH`) holding one byte per free job.
    /// A token is read by a helper thread (the standard library has no
    /// non-blocking read), so that the script can meanwhile notice its own
    /// compilers ending.
    struct Jobserver {
        read: File,
        write: File,
        /// The thread reading the next token, if one is asked for.
        request: Option<JoinHandle<Option<u8>>>,
        held: Vec<u8>,
        broken: bool,
    }

    impl Jobserver {
        /// The jobserver cargo passed, or `None` when there is none that can
        /// be opened (then `NUM_JOBS` alone bounds the compilers).
        #[cfg(unix)]
        fn from_env() -> Option<Jobserver> {
            let flags = env::var("CARGO_MAKEFLAGS").ok()?;
            let mut auth = None;
            for word in words(&flags) {
                if let Some(value) = word.strip_prefix("--jobserver-auth=") {
                    auth = Some(value);
                } else if let Some(value) = word.strip_prefix("--jobserver-fds=") {
                    if auth.is_none() {
                        auth = Some(value);
                    }
                }
            }
            let auth = auth?;
            let (read, write) = if let Some(path) = auth.strip_prefix("fifo:") {
                (PathBuf::from(path), PathBuf::from(path))
            } else {
                let (read, write) = auth.split_once(',')?;
                (
                    PathBuf::from(format!("/dev/fd/{read}")),
                    PathBuf::from(format!("/dev/fd/{write}")),
                )
            };
            // Only pipes and fifos: a stale variable may name descriptors
            // that are closed or reused for something else.
            for path in [&read, &write] {
                if !fs::metadata(path).is_ok_and(|meta| meta.file_type().is_fifo()) {
                    return None;
                }
            }
            let read = File::open(&read).ok()?;
            let write = OpenOptions::new().write(true).open(&write).ok()?;
            Some(Jobserver {
                read,
                write,
                request: None,
                held: Vec::new(),
                broken: false,
            })
        }

        /// Windows hosts with GNU tools: cargo's jobserver there is a named
        /// semaphore, which the standard library cannot reach.
        #[cfg(not(unix))]
        fn from_env() -> Option<Jobserver> {
            None
        }

        /// True once a token has come (it is then held); asks for one if no
        /// request is out. A failing jobserver gives no more tokens.
        fn poll_token(&mut self) -> bool {
            if self.broken {
                return false;
            }
            let Some(request) = self.request.take() else {
                self.request = self.ask();
                return false;
            };
            if !request.is_finished() {
                self.request = Some(request);
                return false;
            }
            if let Ok(Some(token)) = request.join() {
                self.held.push(token);
                true
            } else {
                self.broken = true;
                false
            }
        }

        fn ask(&mut self) -> Option<JoinHandle<Option<u8>>> {
            let Ok(mut read) = self.read.try_clone() else {
                self.broken = true;
                return None;
            };
            let reader = move || {
                let mut token = [0u8];
                match read.read(&mut token) {
                    Ok(1) => Some(token[0]),
                    _ => None,
                }
            };
            let handle = thread::Builder::new().spawn(reader).ok();
            self.broken = handle.is_none();
            handle
        }

        /// Withdraws a request still out, so that the jobserver ends with as
        /// many tokens as it had: a token already read goes back; a thread
        /// still blocked reading gets a byte written for it, and keeps
        /// whatever byte it reads.
        fn cancel_request(&mut self) {
            let Some(request) = self.request.take() else { return };
            if request.is_finished() {
                if let Ok(Some(token)) = request.join() {
                    let _ = self.write.write_all(&[token]);
                }
            } else if self.write.write_all(b"+").is_ok() {
                let _ = request.join();
            }
        }

        /// Gives back one token taken by `poll_token`, if any is held.
        fn release(&mut self) {
            if let Some(token) = self.held.pop() {
                let _ = self.write.write_all(&[token]);
            }
        }
    }

    fn fail(message: &str) -> ! {
        eprintln!("error: {message}");
        exit(1);
    }
}

#[cfg(target_env = "msvc")]
mod msvc {
    use std::path::PathBuf;

    use super::{CORE_SRC, LIB_NAME};

    /// MSVC's command line differs; the `cc` crate knows it.
    pub fn build(sources: &[(u64, PathBuf)]) {
        let mut build = cc::Build::new();
        build
            .cpp(true)
            .std("c++20")
            .opt_level(1)
            .debug(false)
            .warnings(true)
            .flag("/EHsc")
            .include(CORE_SRC);
        for (_, source) in sources {
            build.file(source);
        }
        build.compile(LIB_NAME);
    }
}

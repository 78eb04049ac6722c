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
//! crate, so it is written to compile fast: every generic std API is called
//! with as few distinct types as possible (paths are `&str`/`String`, lists
//! are `Vec<Source>`, `Vec<Unit>`, `Vec<&str>` and `Vec<u8>`), with plain
//! loops instead of closures, iterator adapters and sorting from the standard
//! library.

use std::fs;

const CORE_SRC: &str = "core/src";
const LIB_NAME: &str = "tessel_core";

/// A `.cpp` file of the core: its size in bytes until the build weighs it by
/// optimisation level, and the unity group it is put in.
#[cfg_attr(target_env = "msvc", allow(dead_code))]
struct Source {
    path: String,
    cost: u64,
    hot: bool,
    group: usize,
}

fn main() {
    #[cfg(target_env = "msvc")]
    msvc::build();
    #[cfg(not(target_env = "msvc"))]
    unix::build();
    // After the build: a failed build script runs again anyway, and its output
    // is then only the error.
    println!("cargo:rerun-if-changed={CORE_SRC}\ncargo:rerun-if-changed=build.rs");
}

/// Adds every `.cpp` file below `dir` to `found`, each with its size in bytes.
#[allow(clippy::case_sensitive_file_extension_comparisons)] // as `Path::extension` compares
fn cpp_sources(dir: &str, found: &mut Vec<Source>) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => panic!("cannot read {dir}: {e}"),
    };
    for entry in entries {
        let name = match entry {
            Ok(entry) => entry.file_name(),
            Err(e) => panic!("cannot read {dir}: {e}"),
        };
        // Our own tree: every name in it is UTF-8.
        let Some(name) = name.to_str() else { continue };
        let path = format!("{dir}/{name}");
        let Ok(meta) = fs::metadata(path.as_str()) else {
            continue;
        };
        if meta.is_dir() {
            cpp_sources(&path, found);
        } else if name.len() > 4 && name.ends_with(".cpp") {
            found.push(Source {
                path,
                cost: meta.len(),
                hot: false,
                group: 0,
            });
        }
    }
}

// Index loops rather than `enumerate`, `push_str("_")` rather than `push('_')`:
// no iterator adapter or UTF-8 encoder to compile.
#[cfg(not(target_env = "msvc"))]
#[allow(clippy::needless_range_loop, clippy::single_char_add_str)]
mod unix {
    use std::fs::{File, OpenOptions};
    use std::io::{ErrorKind, Read, Write};
    use std::mem::ManuallyDrop;
    #[cfg(unix)]
    use std::os::unix::fs::FileTypeExt;
    use std::process::{exit, Child, Command, Stdio};
    use std::thread::{self, JoinHandle};
    use std::time::Duration;
    use std::{env, fs};

    use super::{cpp_sources, Source, CORE_SRC, LIB_NAME};

    /// Our flags. The core is always optimised: users' dev builds run it on
    /// every expansion.
    const FLAGS: [&str; 6] = ["-std=c++20", "-fPIC", "-fexceptions", "-Wall", "-Wextra", "-Wpedantic"];

    /// The sources that run on every token of every expansion (building,
    /// quoting, printing and encoding token streams) are built with -O1, which expands
    /// as fast as -O2 and compiles faster. The rest (the parser, the lexer of
    /// templates, the generators' glue) runs a few times per item and is
    /// built with -Og: the core then spends 2-3% more instructions per
    /// expansion, and compiles 30-45% faster.
    const HOT: [&str; 5] = [
        "/platform/base.cpp",
        "/platform/bridge.cpp",
        "/platform/printer.cpp",
        "/platform/quote.cpp",
        "/platform/tokens.cpp",
    ];

    /// Compile cost per byte of source, relative: -O1 against -Og.
    const HOT_COST: u64 = 4;
    const COLD_COST: u64 = 3;

    /// The host's tools and flags, with the names of the environment variables
    /// read to find them (for `cargo:rerun-if-env-changed`).
    struct Host {
        triple: String,
        read: String,
    }

    /// A unity file to compile: the sources of one group at one optimisation
    /// level, with their summed cost, and its compiler once started.
    struct Unit {
        cost: u64,
        hot: bool,
        group: usize,
        members: usize,
        path: String,
        child: Option<Child>,
    }

    pub fn build() {
        let Ok(out_dir) = env::var("OUT_DIR") else {
            fail("cargo sets no OUT_DIR (or one that is not UTF-8)")
        };
        let mut host = Host {
            triple: env::var("HOST").unwrap_or_default(),
            read: String::new(),
        };
        let cxx = host.var("CXX", "c++");
        let user_flags = host.var("CXXFLAGS", "");
        let ar = host.var("AR", "ar");
        let include = match fs::canonicalize(CORE_SRC) {
            Ok(path) => path.into_os_string().into_string(),
            Err(e) => fail(&format!("cannot find {CORE_SRC}: {e}")),
        };
        let Ok(include) = include else {
            fail(&format!("cannot build in {CORE_SRC}: its absolute path is not UTF-8"))
        };
        let mut sources = Vec::new();
        cpp_sources(&include, &mut sources);
        for source in &mut sources {
            source.hot = is_hot(&source.path);
            source.cost *= if source.hot { HOT_COST } else { COLD_COST };
        }
        let limit = jobs();
        let mut units = units(&mut sources, limit);
        let units = units.as_mut_slice();

        // `CXX` may name a wrapper with its compiler, such as `ccache g++`.
        let cxx_words = words(&cxx);
        let flag_words = words(&user_flags);
        let lib = format!("{out_dir}/lib{LIB_NAME}.a");
        // Commands are never dropped: the script ends soon after, and their
        // drop glue (the environment map above all) is a twentieth of this
        // script's own compile time.
        let mut archive = ManuallyDrop::new(Command::new(ar.as_str()));
        archive.arg("crs").arg(lib.as_str());
        // One compiler runs on the token cargo holds for this script; each
        // further one waits for a token from cargo's jobserver, if there is
        // one, or for one of ours to end, so that together they stay within `-j`.
        let mut jobs = Jobs {
            limit,
            jobserver: Jobserver::from_env(),
            failed: false,
        };
        for i in 0..units.len() {
            let unit = &mut units[i];
            unit.path = format!("{out_dir}/core_{i}.cpp");
            let object = format!("{out_dir}/core_{i}.o");
            write_unit(unit, &sources);
            let mut command = ManuallyDrop::new(Command::new(cxx_words[0]));
            for &word in &cxx_words[1..] {
                command.arg(word);
            }
            command.arg(if unit.hot { "-O1" } else { "-Og" });
            for flag in FLAGS {
                command.arg(flag);
            }
            command.arg("-I").arg(include.as_str());
            for &flag in &flag_words {
                command.arg(flag);
            }
            command
                .arg("-c")
                .arg(unit.path.as_str())
                .arg("-o")
                .arg(object.as_str())
                .stdin(Stdio::null());
            archive.arg(object.as_str());
            if i > 0 {
                jobs.wait_for_slot(&mut units[..i], &cxx);
            }
            units[i].child = match command.spawn() {
                Ok(child) => Some(child),
                Err(e) if e.kind() == ErrorKind::NotFound => fail(&format!(
                    "tessel-derive needs a C++20 compiler (GCC 12 or Clang 15 or newer) and found no `{cxx}`: install one, \
                     or set the CXX environment variable to its path"
                )),
                Err(e) => fail(&format!("cannot run the C++ compiler `{cxx}`: {e}")),
            };
        }
        jobs.finish(units, &cxx);
        if jobs.failed {
            exit(1);
        }
        let _ = fs::remove_file(lib.as_str());
        match archive.status() {
            Ok(status) if status.success() => {}
            Ok(status) => fail(&format!("the archiver `{ar}` failed ({status})")),
            Err(e) => fail(&format!("cannot run the archiver `{ar}` (set AR to its path): {e}")),
        }
        // Printed only once the build has succeeded, so that a failure shows
        // nothing but its error line.
        let stdlib = cxx_stdlib(&mut host);
        println!(
            "{}cargo:rustc-link-search=native={out_dir}\ncargo:rustc-link-lib=static={LIB_NAME}\n\
             cargo:rustc-link-lib=dylib={stdlib}",
            host.read
        );
    }

    fn is_hot(path: &str) -> bool {
        for hot in HOT {
            if path.ends_with(hot) {
                return true;
            }
        }
        false
    }

    /// The units to compile, heaviest first. The sources are put in at most
    /// `groups` groups of about equal total cost (the costliest first, each
    /// to the lightest group so far); each group is split into its hot
    /// sources and the rest, which one after the other take the group's share
    /// of the time. The sources end in path order, the order of the unity
    /// files, so that these only change with the sources.
    fn units(sources: &mut [Source], groups: usize) -> Vec<Unit> {
        const NONE: usize = usize::MAX;
        for i in 1..sources.len() {
            let mut j = i;
            while j > 0 && path_less(&sources[j].path, &sources[j - 1].path) {
                sources.swap(j, j - 1);
                j -= 1;
            }
        }
        // Units 2g and 2g + 1: the hot and the other sources of group g.
        let mut count = if groups < sources.len() { groups } else { sources.len() };
        if count == 0 {
            count = 1;
        }
        let mut units: Vec<Unit> = Vec::new();
        for i in 0..2 * count {
            units.push(Unit {
                cost: 0,
                hot: i % 2 == 0,
                group: i / 2,
                members: 0,
                path: String::new(),
                child: None,
            });
        }
        // Indexed as a slice: built-in indexing, no `Index` calls to compile.
        let list = units.as_mut_slice();
        for source in &mut *sources {
            source.group = NONE;
        }
        // Costliest first, then by path: the first of the costliest left.
        for _ in 0..sources.len() {
            let mut next = NONE;
            for i in 0..sources.len() {
                if sources[i].group == NONE && (next == NONE || sources[i].cost > sources[next].cost) {
                    next = i;
                }
            }
            let (mut lightest, mut least) = (0, u64::MAX);
            for group in 0..count {
                let load = list[2 * group].cost + list[2 * group + 1].cost;
                if load < least {
                    (lightest, least) = (group, load);
                }
            }
            let source = &mut sources[next];
            source.group = lightest;
            let unit = &mut list[2 * lightest + usize::from(!source.hot)];
            unit.cost += source.cost;
            unit.members += 1;
        }
        // Without the empty units, then heaviest first (a stable insertion
        // sort: a handful of units, and no generic sort to compile).
        let mut kept = 0;
        for i in 0..list.len() {
            if list[i].members > 0 {
                list.swap(kept, i);
                kept += 1;
            }
        }
        for i in 1..kept {
            let mut j = i;
            while j > 0 && list[j].cost > list[j - 1].cost {
                list.swap(j, j - 1);
                j -= 1;
            }
        }
        units.truncate(kept);
        units
    }

    /// Writes the unity file of `unit`: one `#include` per source in it.
    fn write_unit(unit: &Unit, sources: &[Source]) {
        let mut text = String::from("// Generated by build.rs: one unity unit of the core.\n");
        for source in sources {
            if source.group == unit.group && source.hot == unit.hot {
                text.push_str("#include \"");
                text.push_str(&source.path);
                text.push_str("\"\n");
            }
        }
        let same = matches!(fs::read_to_string(unit.path.as_str()), Ok(old) if old == text);
        if !same {
            if let Err(e) = fs::write(unit.path.as_str(), text.as_str()) {
                fail(&format!("cannot write {}: {e}", unit.path));
            }
        }
    }

    /// The C++ standard library to link: `$CXXSTDLIB`, else the platform's.
    fn cxx_stdlib(host: &mut Host) -> String {
        let lib = host.var("CXXSTDLIB", "");
        if !lib.is_empty() {
            return lib;
        }
        for word in split(&host.triple, |c| c == b'-') {
            if word == "apple" || word == "freebsd" || word == "openbsd" || word.starts_with("android") {
                return String::from("c++");
            }
        }
        String::from("stdc++")
    }

    impl Host {
        /// The first of `$<NAME>_<host>` (with `-` or `_` in the triple),
        /// `$HOST_<NAME>` and `$<NAME>` that is set, as cc-based builds read
        /// them, else `default`. Each name read is noted in `read` as a line
        /// for cargo.
        fn var(&mut self, name: &str, default: &str) -> String {
            let triple = self.triple.as_bytes();
            let mut underscored = String::new();
            let mut start = 0;
            for i in 0..triple.len() {
                if triple[i] == b'-' {
                    underscored.push_str(&self.triple[start..i]);
                    underscored.push_str("_");
                    start = i + 1;
                }
            }
            underscored.push_str(&self.triple[start..triple.len()]);
            let candidates = [
                format!("{name}_{}", self.triple),
                format!("{name}_{underscored}"),
                format!("HOST_{name}"),
                String::from(name),
            ];
            let mut found = None;
            for var in &candidates {
                if found.is_none() {
                    if let Ok(value) = env::var(var.as_str()) {
                        if !words(&value).is_empty() {
                            found = Some(value);
                        }
                    }
                }
                self.read.push_str("cargo:rerun-if-env-changed=");
                self.read.push_str(var);
                self.read.push_str("\n");
            }
            match found {
                Some(value) => value,
                None => String::from(default),
            }
        }
    }

    /// Path order: component by component, as `Path` compares (a separator
    /// sorts before any other byte).
    fn path_less(a: &str, b: &str) -> bool {
        let (a, b) = (a.as_bytes(), b.as_bytes());
        let shorter = if a.len() < b.len() { a.len() } else { b.len() };
        for i in 0..shorter {
            if a[i] != b[i] {
                let x = if a[i] == b'/' { 0 } else { a[i] };
                let y = if b[i] == b'/' { 0 } else { b[i] };
                return x < y;
            }
        }
        a.len() < b.len()
    }

    /// `text` split at ASCII whitespace, as a shell would split plain words.
    fn words(text: &str) -> Vec<&str> {
        split(text, |c| c.is_ascii_whitespace())
    }

    /// The non-empty pieces of `text` between the bytes `at` holds for.
    fn split(text: &str, at: fn(u8) -> bool) -> Vec<&str> {
        let bytes = text.as_bytes();
        let mut pieces = Vec::new();
        let mut start = 0;
        for i in 0..bytes.len() {
            if at(bytes[i]) {
                if start < i {
                    pieces.push(&text[start..i]);
                }
                start = i + 1;
            }
        }
        if start < bytes.len() {
            pieces.push(&text[start..bytes.len()]);
        }
        pieces
    }

    /// How many compiler processes to run at once: cargo's job count.
    fn jobs() -> usize {
        if let Ok(n) = env::var("NUM_JOBS") {
            if let Ok(n) = n.parse::<usize>() {
                return if n == 0 { 1 } else { n };
            }
        }
        match thread::available_parallelism() {
            Ok(n) => n.get(),
            Err(_) => 1,
        }
    }

    /// The jobs our compilers use.
    struct Jobs {
        /// `NUM_JOBS`: how many may run at once without a jobserver.
        limit: usize,
        jobserver: Option<Jobserver>,
        failed: bool,
    }

    impl Jobs {
        /// Returns once another compiler may start: a token came from the
        /// jobserver, or one of the `started` ended (its slot is reused).
        /// Without a jobserver, up to `NUM_JOBS` run at once.
        fn wait_for_slot(&mut self, started: &mut [Unit], cxx: &str) {
            loop {
                if self.jobserver.is_none() && running(started) < self.limit {
                    return;
                }
                if let Some(jobserver) = &mut self.jobserver {
                    if jobserver.poll_token() {
                        return;
                    }
                }
                if self.reap_one(started, cxx) {
                    return;
                }
                thread::sleep(Duration::from_millis(2));
            }
        }

        /// Takes the status of one compiler that has ended, if any has.
        fn reap_one(&mut self, started: &mut [Unit], cxx: &str) -> bool {
            for unit in started {
                let Some(child) = &mut unit.child else { continue };
                if let Ok(Some(status)) = child.try_wait() {
                    unit.child = None;
                    self.check(status.success(), &unit.path, cxx);
                    return true;
                }
            }
            false
        }

        /// Waits for every compiler, in the order they started, giving each
        /// token back as soon as the compilers left no longer need it.
        fn finish(&mut self, units: &mut [Unit], cxx: &str) {
            if let Some(jobserver) = &mut self.jobserver {
                jobserver.cancel_request();
            }
            for unit in units {
                let Some(child) = &mut unit.child else { continue };
                let ok = matches!(child.wait(), Ok(status) if status.success());
                unit.child = None;
                if let Some(jobserver) = &mut self.jobserver {
                    jobserver.release();
                }
                self.check(ok, &unit.path, cxx);
            }
        }

        fn check(&mut self, ok: bool, unit: &str, cxx: &str) {
            if !ok {
                eprintln!("error: the C++ compiler `{cxx}` failed on {unit}");
                self.failed = true;
            }
        }
    }

    /// How many of `units` have a compiler running.
    fn running(units: &[Unit]) -> usize {
        let mut n = 0;
        for unit in units {
            if unit.child.is_some() {
                n += 1;
            }
        }
        n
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
                (String::from(path), String::from(path))
            } else {
                let mut comma = 0;
                while comma < auth.len() && auth.as_bytes()[comma] != b',' {
                    comma += 1;
                }
                if comma == auth.len() {
                    return None;
                }
                let (read, write) = (&auth[0..comma], &auth[comma + 1..auth.len()]);
                (format!("/dev/fd/{read}"), format!("/dev/fd/{write}"))
            };
            // Only pipes and fifos: a stale variable may name descriptors
            // that are closed or reused for something else.
            if !is_fifo(&read) || !is_fifo(&write) {
                return None;
            }
            let read = OpenOptions::new().read(true).open(read.as_str()).ok()?;
            let write = OpenOptions::new().write(true).open(write.as_str()).ok()?;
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

    #[cfg(unix)]
    fn is_fifo(path: &str) -> bool {
        match fs::metadata(path) {
            Ok(meta) => meta.file_type().is_fifo(),
            Err(_) => false,
        }
    }

    fn fail(message: &str) -> ! {
        eprintln!("error: {message}");
        exit(1);
    }
}

#[cfg(target_env = "msvc")]
mod msvc {
    use super::{cpp_sources, CORE_SRC, LIB_NAME};

    /// MSVC's command line differs; the `cc` crate knows it.
    pub fn build() {
        let mut sources = Vec::new();
        cpp_sources(CORE_SRC, &mut sources);
        let mut build = cc::Build::new();
        build
            .cpp(true)
            .std("c++20")
            .opt_level(1)
            .debug(false)
            .warnings(true)
            .flag("/EHsc")
            .include(CORE_SRC);
        for source in &sources {
            build.file(&source.path);
        }
        build.compile(LIB_NAME);
    }
}

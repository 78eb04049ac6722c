//! A tour of the macros: types whose values live as unaligned little-endian
//! bytes, checked before they are read in place.

use std::borrow::Cow;
use std::io::{Cursor, Read, Seek, SeekFrom, Write};
use tessel::maps::TesselMapKV;
use tessel::ule::{AsULE, LeBytes, VarULE, ULE};
use tessel::{make_ule, make_varule, Tessel, VarTessel};

/// A pixel stored as three bytes and an opacity flag.
#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(C, packed)]
struct Pixel {
    rgb: [u8; 3],
    opaque: bool,
}

/// A record header followed by its name, read in place from a byte buffer.
#[derive(VarULE)]
#[repr(C, packed)]
struct Record {
    id: LeBytes<4>,
    flags: u8,
    name: str,
}

/// A value type with a generated unaligned twin, `PointULE`.
#[make_ule(PointULE)]
#[tessel::derive(Debug, Hash)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Point {
    x: i32,
    y: u16,
    tag: char,
}

/// An enum stored as one byte; only 1, 2 and 3 are valid.
#[make_ule(LevelULE)]
#[tessel::derive(Debug)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
enum Level {
    Low = 1,
    Mid = 2,
    High = 3,
}

/// A book with a title and a list of chapter lengths, whose twin `BookULE` keeps the
/// year in fixed bytes and both lists in its variable-length tail.
#[make_varule(BookULE)]
#[tessel::derive(Debug)]
#[derive(Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Book<'a> {
    year: u16,
    title: Cow<'a, str>,
    chapters: Tessel<'a, u16>,
}

fn show_pixels(label: &str, bytes: &[u8]) {
    match Pixel::parse_slice(bytes) {
        Ok(pixels) => println!("  {label:<22} {} pixel(s): {pixels:?}", pixels.len()),
        Err(e) => println!("  {label:<22} refused: {e}"),
    }
}

fn show_record(label: &str, bytes: &[u8]) {
    match Record::parse_bytes(bytes) {
        Ok(r) => println!(
            "  {label:<22} id {} flags {:#04x} name {:?} ({} bytes, read in place)",
            u32::from_unaligned(r.id),
            r.flags,
            &r.name,
            r.as_bytes().len()
        ),
        Err(e) => println!("  {label:<22} refused: {e}"),
    }
}

/// Writes a list of names to a file-like buffer, reads it back and looks names up in
/// place; then shows that a damaged copy is refused.
fn names_in_a_file() -> std::io::Result<()> {
    let names = ["Ada", "", "Grace Hopper", "Ханна", "李白"];
    let stored: VarTessel<str> = VarTessel::from_elements(&names);

    let mut file = Cursor::new(Vec::new());
    file.write_all(stored.as_bytes())?;
    file.seek(SeekFrom::Start(0))?;
    let mut contents = Vec::new();
    file.read_to_end(&mut contents)?;
    println!(
        "  wrote {} names in {} bytes: {:02x?}",
        names.len(),
        contents.len(),
        &contents[..12]
    );

    let read = VarTessel::<str>::parse_bytes(&contents).expect("bytes we wrote are valid");
    for (i, name) in read.iter().enumerate() {
        let offset = name.as_ptr() as usize - contents.as_ptr() as usize;
        println!("  name {i}: {name:?} read in place at byte {offset}");
    }
    println!("  lookup of name 3: {:?}; of name 9: {:?}", read.get(3), read.get(9));

    let mut damaged = contents.clone();
    damaged[4] = 0xFF; // the end offset of name 1 now lies past the data
    match VarTessel::<str>::parse_bytes(&damaged) {
        Ok(_) => println!("  damaged offsets accepted?!"),
        Err(e) => println!("  damaged offsets refused: {e}"),
    }
    let cut = &contents[..contents.len() - 1];
    match VarTessel::<str>::parse_bytes(cut) {
        Ok(_) => println!("  cut-off file accepted?!"),
        Err(e) => println!("  cut-off file refused: {e}"),
    }
    let mut not_utf8 = contents.clone();
    let last = not_utf8.len() - 1;
    not_utf8[last] = 0xFF; // inside the last name
    match VarTessel::<str>::parse_bytes(&not_utf8) {
        Ok(_) => println!("  bad UTF-8 accepted?!"),
        Err(e) => println!("  bad UTF-8 refused: {e}"),
    }
    Ok(())
}

fn main() {
    println!(
        "derive(ULE): Pixel = [u8; 3] + bool, {} bytes",
        core::mem::size_of::<Pixel>()
    );
    show_pixels("two good pixels", &[255, 0, 0, 1, 0, 0, 255, 0]);
    show_pixels("empty buffer", &[]);
    show_pixels("seven bytes", &[1, 2, 3, 1, 4, 5, 6]);
    show_pixels("bad flag in pixel 2", &[1, 2, 3, 1, 4, 5, 6, 2]);

    println!("\nderive(VarULE): Record = u32 id + u8 flags + str name");
    let mut good = 7u32.to_le_bytes().to_vec();
    good.push(0x80);
    good.extend_from_slice("tessel".as_bytes());
    show_record("good record", &good);
    show_record("header cut short", &good[..3]);
    let mut bad_name = good.clone();
    bad_name.push(0xFF);
    show_record("name not UTF-8", &bad_name);

    println!(
        "\nmake_ule on a struct: Point <-> PointULE ({} bytes, alignment {})",
        core::mem::size_of::<PointULE>(),
        core::mem::align_of::<PointULE>()
    );
    let points = [
        Point { x: -5, y: 9, tag: 'b' },
        Point { x: 3, y: 1, tag: 'a' },
        Point { x: -5, y: 2, tag: 'ü' },
    ];
    let stored: <Point as TesselMapKV>::Container = Tessel::from_slice(&points);
    println!("  stored {} points in {} bytes", stored.len(), stored.as_bytes().len());
    let reread = Tessel::<Point>::parse_bytes(stored.as_bytes()).expect("bytes we wrote are valid");
    for (i, p) in reread.iter().enumerate() {
        println!("  point {i}: {p:?}");
    }
    let mut twins: Vec<PointULE> = points.iter().map(|p| p.to_unaligned()).collect();
    twins.sort();
    println!("  twins sorted as their values: {twins:?}");
    let mut bad = stored.as_bytes().to_vec();
    bad[8] = 0xFF; // the top byte of the first point's `tag`: no longer a char
    match Tessel::<Point>::parse_bytes(&bad) {
        Ok(_) => println!("  corrupted tag accepted?!"),
        Err(e) => println!("  corrupted tag refused: {e}"),
    }

    println!("\nmake_ule on an enum: Level <-> LevelULE (one byte)");
    for byte in 0u8..=4 {
        let valid = LevelULE::validate_bytes(&[byte]).is_ok();
        println!(
            "  byte {byte}: valid twin: {valid:<5} new_from_u8: {:?}",
            Level::new_from_u8(byte)
        );
    }
    let levels = Tessel::from_slice(&[Level::High, Level::Low, Level::Mid]);
    println!(
        "  levels stored as {:?}, twins {:?}",
        levels.as_bytes(),
        levels.as_ule_slice()
    );

    books_in_one_buffer();
    println!("\nVarTessel<str>: a list of strings in one byte buffer");
    names_in_a_file().expect("writing to memory does not fail");
}

/// `#[make_varule]`: a table of `Book` records in one `VarTessel`, read back in place.
fn books_in_one_buffer() {
    println!("\nmake_varule: Book <-> BookULE, a table of books in one buffer");
    let books = [
        Book {
            year: 1851,
            title: "Moby-Dick".into(),
            chapters: Tessel::from_slice(&[9, 12, 7]),
        },
        Book {
            year: 1719,
            title: "Robinson Crusoe".into(),
            chapters: Tessel::from_slice(&[30]),
        },
        Book {
            year: 2024,
            title: "".into(),
            chapters: Tessel::from_slice(&[]),
        },
    ];
    let table: VarTessel<BookULE> = VarTessel::from_elements(&books);
    let bytes = table.as_bytes().to_vec();
    println!("  stored {} books in {} bytes", books.len(), bytes.len());
    let shelf = VarTessel::<BookULE>::parse_bytes(&bytes).expect("bytes we wrote are valid");
    for twin in shelf.as_slice() {
        let book = Book::from(twin); // borrows the title and chapters from `bytes`
        let in_place = bytes.as_ptr_range().contains(&book.title.as_ptr()) || book.title.is_empty();
        println!(
            "  {twin:?}: {} chapter(s), title read in place: {in_place}",
            twin.chapters().iter().count()
        );
    }
    let mut sorted: Vec<&BookULE> = shelf.as_slice().iter().collect();
    sorted.sort();
    println!(
        "  twins sorted as their values: {:?}",
        sorted.iter().map(|b| b.title()).collect::<Vec<_>>()
    );
    let mut bad = bytes.clone();
    let at = bad
        .windows(4)
        .position(|w| w == b"Moby")
        .expect("the title is in the table");
    bad[at] = 0xFF;
    match VarTessel::<BookULE>::parse_bytes(&bad) {
        Ok(_) => println!("  title that is not UTF-8 accepted?!"),
        Err(e) => println!("  title that is not UTF-8 refused: {e}"),
    }
    match VarTessel::<BookULE>::parse_bytes(&bytes[..bytes.len() - 1]) {
        Ok(_) => println!("  truncated table accepted?!"),
        Err(e) => println!("  truncated table refused: {e}"),
    }
}

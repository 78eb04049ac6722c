use tessel::ule::ULE;

#[derive(ULE)]
#[repr(C, packed)]
struct Unit;

#[derive(ULE)]
#[repr(C, packed)]
struct Braces {}

#[derive(ULE)]
#[repr(transparent)]
struct Parens();

fn main() {}

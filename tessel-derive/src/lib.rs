//! Placeholder until the bridge lands.
use proc_macro::TokenStream;

#[proc_macro_derive(ULE)]
pub fn ule_derive(_item: TokenStream) -> TokenStream { TokenStream::new() }
#[proc_macro_derive(VarULE)]
pub fn varule_derive(_item: TokenStream) -> TokenStream { TokenStream::new() }
#[proc_macro_attribute]
pub fn make_ule(_attr: TokenStream, item: TokenStream) -> TokenStream { item }
#[proc_macro_attribute]
pub fn make_varule(_attr: TokenStream, item: TokenStream) -> TokenStream { item }

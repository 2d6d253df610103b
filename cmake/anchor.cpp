// The shared object is built from the whole internal archive; this file only gives it a source.

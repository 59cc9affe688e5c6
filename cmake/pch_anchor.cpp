// The one translation unit that builds the shared precompiled header; every other target
// of the project reuses what it compiled.

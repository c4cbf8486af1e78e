function main() { var a = []; a[0] = a; return String(a); }

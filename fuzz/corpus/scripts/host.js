function main() { var tc = new TCursor(); tc.open("MENU"); msgInfo("x", String(tc.home())); var l = new Library(); l.open("FUZZ"); l.call("main"); }

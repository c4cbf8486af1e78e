function main() { var o = []; for (var i = 0; i < 200000; i++) o = [o]; return String(o); }

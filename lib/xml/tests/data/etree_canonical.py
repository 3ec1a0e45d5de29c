# Writes beside each XML file named its canonical form as python's xml.etree reads it.
import sys
import xml.etree.ElementTree as ET

for path in sys.argv[1:]:
    with open(path + ".etree", "w", encoding="utf-8", newline="") as out:
        out.write(ET.canonicalize(from_file=path))

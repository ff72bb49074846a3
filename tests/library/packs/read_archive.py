"""Prints a zip archive as JSON, read by Python's own zip reader: every entry in order with its
compression method and data, and the pack header's attributes and children in document order."""
import base64
import json
import sys
import xml.etree.ElementTree as ET
import zipfile


def element(e):
    return {"tag": e.tag, "attributes": [[k, v] for k, v in e.attrib.items()], "text": e.text or "",
            "children": [element(c) for c in e]}


with zipfile.ZipFile(sys.argv[1]) as archive:
    result = {"bad": archive.testzip() or "", "entries": [], "header": None}
    for info in archive.infolist():
        data = archive.read(info)
        result["entries"].append({"name": info.filename, "method": info.compress_type,
                                  "data": base64.b64encode(data).decode()})
        if info.filename == "pack.kvx":
            result["header"] = element(ET.fromstring(data))
    print(json.dumps(result))

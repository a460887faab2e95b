#!/usr/bin/env python3
"""Generates both faces of the class Vornelle from vornelle.members: the early-bound C++
interface (the public header clients include) and the late-bound member table that maps
calls by name or dispatch id onto that interface."""
import re
import sys

CPP = {
    "String": "std::string", "Boolean": "bool", "Integer": "int16_t", "Long": "int32_t",
    "Single": "float", "Double": "double", "Variant": "plat::Variant",
    "Object": "plat::ObjectRef", "AlignType": "int32_t", "ReadType": "int32_t",
}
PTYPE = {
    "String": "String", "Boolean": "Boolean", "Integer": "Integer", "Long": "Long",
    "Single": "Single", "Double": "Double", "Variant": "Variant", "Object": "Object",
    "AlignType": "Long", "ReadType": "Long",
}
FROM_VARIANT = {
    "String": "{v}.ToString()", "Boolean": "{v}.ToBool()", "Integer": "{v}.ToInteger()",
    "Long": "{v}.ToLong()", "Single": "{v}.ToSingle()", "Double": "{v}.ToDouble()",
    "Variant": "{v}", "Object": "{v}.ToObject()", "AlignType": "{v}.ToLong()",
    "ReadType": "{v}.ToLong()",
}


# The roles of a parameter in what a member reads and writes (the write contract,
# write_contract.h): source (a file it reads), sources (a list of them; sources:pdf, PDFs it
# merges), folder (a folder whose files it reads: those its `pattern` parameter matches;
# folder:pdf, a folder whose matching PDFs it merges), pattern, target:KIND (the file it
# writes), inplace:KIND (the file it reads and replaces), password (opens the PDF it writes),
# options (a Distiller job-options file it reads: a source, and the passwords it sets open the
# PDF it writes), remote (a file elsewhere). Every file a member reads is a source: the
# contract knows it, so that no member writes over it and none reads what is no file.
ROLES = ("source", "sources", "folder", "pattern", "target", "inplace", "password", "options",
         "remote")
KINDS = {"pdf": "kPdf", "ps": "kPostScript", "text": "kText", "file": "kFile"}
FILE_NAME = re.compile(r"(File|file|Files|Document|Workbook|Database|CrystalReport|Directory)$")


class Param:
    def __init__(self, words):
        self.name, self.type = words[0], words[1]
        if self.type not in CPP:
            sys.exit(f"unknown type {self.type} of {self.name}")
        self.byval = "byval" in words
        self.opt = "opt" in words
        self.default = None
        self.role = None  # its part in what the member writes (see ROLES)
        self.kind = None  # what a target holds
        for w in words[2:]:
            if w.startswith("="):
                self.default = w[1:]
            elif w.split(":")[0] in ROLES:
                self.role, _, kind = w.partition(":")
                if self.role in ("target", "inplace"):
                    if kind not in KINDS:
                        sys.exit(f"{self.name}: a {self.role} names what it holds: {'/'.join(KINDS)}")
                    self.kind = kind
                elif self.role in ("sources", "folder"):
                    if kind not in ("", "pdf"):
                        sys.exit(f"{self.name}: {self.role}:pdf merges PDFs")
                    self.kind = kind or None
                elif kind:
                    sys.exit(f"{self.name}: a {self.role} has no kind")
            elif w not in ("byval", "opt"):
                sys.exit(f"unknown word {w} of {self.name}")
        # Every parameter that names a file says what the member does with it, so that a
        # member that writes one cannot miss the write contract.
        if FILE_NAME.search(self.name) and self.role is None:
            sys.exit(f"{self.name} names a file: give it a role ({', '.join(ROLES)})")


def parse(path):
    groups, members, events, enums = {}, [], [], []
    current = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            words = re.findall(r'=?"[^"]*"|\S+', line)
            if raw[0] in " \t":
                if "constants" in current:
                    current["constants"].append((words[0], int(words[1])))
                elif words[0] == "use":
                    current["params"].extend(groups[words[1]])
                else:
                    current["params"].append(Param(words))
                continue
            if words[0] == "group":
                groups[words[1]] = []
                current = {"params": groups[words[1]]}
            elif words[0] == "enum":
                current = {"name": words[1], "constants": []}
                enums.append(current)
            elif words[0] == "event":
                current = {"name": words[1], "dispid": int(words[2]), "params": []}
                events.append(current)
            else:
                current = {"kind": words[0], "name": words[1], "result": words[2], "params": []}
                members.append(current)
    dispid = 0x60030000
    for i, m in enumerate(members):
        if m["kind"] == "propput" and i > 0 and members[i - 1]["name"] == m["name"]:
            m["dispid"] = members[i - 1]["dispid"]
        else:
            m["dispid"] = dispid
            dispid += 1
    return members, events, enums


def default_expr(p):
    t = CPP[p.type]
    if p.default is not None:
        if p.type == "String":
            return f"std::string({p.default})"
        return f"{t}{{{p.default}}}"
    if p.type == "Variant":
        return "plat::Variant::Missing()"
    if p.type == "Object":
        return "plat::ObjectRef()"
    if p.type == "String":
        return "std::string()"
    return f"{t}{{}}"


def cpp_name(m):
    if m["kind"] == "propget":
        return "get_" + m["name"]
    if m["kind"] == "propput":
        return "put_" + m["name"]
    return m["name"]


def signature(m, with_defaults):
    parts = []
    for p in m["params"]:
        t = CPP[p.type] if p.byval else f"plat::ByRef<{CPP[p.type]}>"
        s = f"{t} {p.name}"
        if p.opt and with_defaults:
            s += " = " + default_expr(p)
        parts.append(s)
    result = "void" if m["result"] == "-" else CPP[m["result"]]
    return f"{result} {cpp_name(m)}({', '.join(parts)})"


def header(members, events, enums):
    out = ["// Generated from vornelle.members by gen_vornelle.py: do not edit.",
           "// The early-bound interface of the class Vornelle, for C++ clients.",
           "#pragma once", "", "#include <cstdint>", "#include <string>", "",
           '#include "automation/byref.h"', '#include "automation/dispatch.h"',
           '#include "automation/events.h"', '#include "corvane/identity.h"', "",
           "namespace corvane {", ""]
    for e in enums:
        out.append(f"enum {e['name']} : int32_t {{")
        out += [f"  {n} = {v}," for n, v in e["constants"]]
        out += ["};", ""]
    out += [
           "// Dispatch ids of the members, in interface order.",
           "namespace dispid {"]
    seen = set()
    for m in members:
        if m["name"] not in seen:
            out.append(f"inline constexpr int32_t {m['name']} = 0x{m['dispid']:08X};")
            seen.add(m["name"])
    out += ["}  // namespace dispid", "",
            "// The events of __Vornelle: dispatch ids and parameters.",
            "namespace event {"]
    for e in events:
        ps = ", ".join(f"{p.name} ({p.type})" for p in e["params"])
        out.append(f"inline constexpr int32_t {e['name']} = {e['dispid']};  // {ps}")
    out += ["}  // namespace event", "",
            "class _Vornelle : public plat::TableObject {", " public:"]
    for m in members:
        out.append(f"  virtual {signature(m, True)} = 0;")
    out += ["", "  std::string ClassName() const override { return \"Vornelle\"; }", "};", "",
            "}  // namespace corvane", ""]
    return "\n".join(out)


def param_def(p):
    s = f'plat::P("{p.name}", plat::ParamType::{PTYPE[p.type]})'
    if p.byval:
        s += ".ByVal()"
    if p.default is not None:
        value = p.default if p.type == "String" else f"{CPP[p.type]}{{{p.default}}}"
        s += f".Def(plat::Variant({value}))"
    elif p.opt:
        s += ".Opt()"
    return s


def table(members):
    out = ["// Generated from vornelle.members by gen_vornelle.py: do not edit.",
           '#include "vornelle_base.h"', "", "namespace corvane {", "",
           "const plat::MemberTable& VornelleMemberTable() {",
           "  static const plat::MemberTable table = [] {",
           "    plat::MemberTable t;"]
    for m in members:
        kind = {"method": "Method", "propget": "PropertyGet", "propput": "PropertyPut"}[m["kind"]]
        result = "std::nullopt" if m["result"] == "-" else f"plat::ParamType::{PTYPE[m['result']]}"
        params = ", ".join(param_def(p) for p in m["params"])
        body = []
        args = []
        for i, p in enumerate(m["params"]):
            conv = FROM_VARIANT[p.type].format(v=f"a[{i}]")
            body.append(f"        {CPP[p.type]} p{i} = {conv};")
            args.append(f"p{i}")
        call = f"o.{cpp_name(m)}({', '.join(args)})"
        if m["result"] == "-":
            body.append(f"        {call};")
        else:
            body.append(f"        plat::Variant r({call});")
        for i, p in enumerate(m["params"]):
            if not p.byval:
                body.append(f"        a[{i}] = plat::Variant(p{i});")
        body.append("        return " + ("plat::Variant();" if m["result"] == "-" else "r;"))
        out.append(f'    t.Add({{"{m["name"]}", 0x{m["dispid"]:08X}, plat::CallKind::{kind},')
        out.append(f"           {{{params}}},")
        out.append(f"           {result},")
        out.append("           [](plat::Object& self, plat::Bound& a) -> plat::Variant {")
        out.append("        auto& o = static_cast<_Vornelle&>(self);")
        if not m["params"]:
            out.append("        (void)a;")
        out += body
        out.append("      }});")
    out += ["    return t;", "  }();", "  return table;", "}", "", "}  // namespace corvane", ""]
    return "\n".join(out)


def base(members):
    out = ["// Generated from vornelle.members by gen_vornelle.py: do not edit.",
           "// Every member raises LibraryError until the class overrides it with its work.",
           "#pragma once", "", '#include "corvane/vornelle.h"', '#include "library_error.h"',
           "", "namespace corvane {", "",
           "// The late-bound face: every member by name and dispatch id.",
           "const plat::MemberTable& VornelleMemberTable();", "",
           "class VornelleBase : public _Vornelle {", " public:"]
    for m in members:
        sig = signature(m, False).replace(" = 0", "")
        names = [p.name for p in m["params"]]
        unused = "".join(f"(void){n}; " for n in names)
        out.append(f"  {sig} override {{")
        if unused:
            out.append(f"    {unused.strip()}")
        out.append(f'    RaiseNotBuilt("{m["name"]}");')
        out.append("  }")
    out += ["", " protected:",
            "  const plat::MemberTable& Members() const override { return VornelleMemberTable(); }",
            "};", "", "}  // namespace corvane", "",
            "// Every member as the class that does the work declares it, in the order of",
            "// vornelle.members.",
            "#define CORVANE_VORNELLE_MEMBERS \\"]
    decls = [f"  {signature(m, False).replace(' = 0', '')} override;" for m in members]
    out += [d + " \\" for d in decls[:-1]] + [decls[-1], ""]
    return "\n".join(out)


def contract(members):
    out = ["// Generated from vornelle.members by gen_vornelle.py: do not edit.",
           "// The class the server hands out: every member that writes a file runs inside",
           "// the write contract (write_contract.h), every other member that reads one inside",
           "// its source checks, with the sources and the target its line in vornelle.members",
           "// names.",
           '#include <memory>', "", '#include "vornelle_class.h"', '#include "write_contract.h"',
           "", "namespace corvane {", "namespace {", "",
           "class ContractedVornelle final : public Vornelle {", " public:"]
    for m in members:
        roles = [p for p in m["params"] if p.role in ("target", "inplace")]
        reads = [p for p in m["params"] if p.role in ("source", "sources", "folder", "options")]
        if not roles and not reads:
            continue
        if len(roles) > 1:
            sys.exit(f"{m['name']}: one target, not {len(roles)}")
        folders = [p for p in m["params"] if p.role == "folder"]
        patterns = [p for p in m["params"] if p.role == "pattern"]
        if len(folders) != len(patterns) or len(folders) > 1:
            sys.exit(f"{m['name']}: a folder goes with its pattern")
        sig = signature(m, False).replace(" = 0", "")
        out.append(f"  {sig} override {{")
        out.append("    WriteCall call;")
        out.append(f'    call.member = "{m["name"]}";')
        if roles:
            t = roles[0]
            out.append(f"    call.target = *{t.name};")
            out.append(f"    call.kind = WrittenKind::{KINDS[t.kind]};")
            if t.role == "inplace":
                out.append("    call.inPlace = true;")
        for p in m["params"]:
            if p.role in ("source", "inplace"):
                required = "false" if p.opt else "true"
                out.append(f"    call.AddSource(*{p.name}, {required});")
            elif p.role == "sources":
                out.append(f"    call.AddSources(*{p.name});")
                if p.kind == "pdf":
                    out.append("    call.merges = true;")
            elif p.role == "folder":
                out.append(f"    call.AddFolderSources(*{p.name}, *{patterns[0].name});")
                if p.kind == "pdf":
                    out.append("    call.merges = true;")
            elif p.role == "password":
                out.append(f"    call.passwords.push_back(*{p.name});")
            elif p.role == "options":
                out.append(f"    call.AddJobOptions(*{p.name});")
        args = ", ".join(f"std::move({p.name})" for p in m["params"])
        work = f"Vornelle::{cpp_name(m)}({args})"
        if roles:
            if m["result"] != "-":
                sys.exit(f"{m['name']}: a member that writes a file returns nothing")
            out.append(f"    WithWriteContract(call, [&] {{ {work}; }});")
        elif m["result"] == "-":
            out.append(f"    WithSourcesChecked(call, [&] {{ {work}; }});")
        else:
            out.append(f"    {CPP[m['result']]} result{{}};")
            out.append(f"    WithSourcesChecked(call, [&] {{ result = {work}; }});")
            out.append("    return result;")
        out.append("  }")
    out += ["};", "", "}  // namespace", "",
            "plat::ObjectRef NewVornelle() {", "  return std::make_shared<ContractedVornelle>();",
            "}", "", "}  // namespace corvane", ""]
    return "\n".join(out)


def main():
    src, header_out, table_out, base_out, contract_out = sys.argv[1:6]
    members, events, enums = parse(src)
    for path, text in ((header_out, header(members, events, enums)), (table_out, table(members)),
                       (base_out, base(members)), (contract_out, contract(members))):
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()

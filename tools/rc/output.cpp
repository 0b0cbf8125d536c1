// The generated source and the dependency file: see output.h.
#include "output.h"

#include <cctype>
#include <cstdio>

namespace rc {

namespace {

std::string array_name(const Resource& resource) {
    return "resource_" + std::to_string(resource.type) + "_" + std::to_string(resource.id);
}

std::string bytes_initializer(const std::vector<uint8_t>& data) {
    std::string out;
    char buffer[8];
    for (size_t i = 0; i < data.size(); ++i) {
        out += i % 16 == 0 ? "\n    " : " ";
        std::snprintf(buffer, sizeof buffer, "0x%02X,", data[i]);
        out += buffer;
    }
    return out;
}

std::string hex16(uint16_t value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%04X", value);
    return buffer;
}

// Spaces and the characters make gives a meaning to are escaped in dependency file names.
std::string make_escaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

bool is_identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

std::string generated_source(const Compilation& compilation, const std::string& script_name,
                             const std::string& table_name) {
    std::string table = table_name.empty() ? "pm_bound_resources" : table_name;
    std::string count = table_name.empty() ? "pm_bound_resource_count" : table_name + "_count";
    std::string out = "// Resources bound from " + script_name +
                      ", written by tamrc. Do not edit: edit the script.\n"
                      "#include <cstdint>\n\n#include \"resources.h\"\n\n";
    if (!table_name.empty())
        out += "extern \"C\" const PmBoundResource " + table + "[];\nextern \"C\" const uint32_t " + count +
               ";\n\n";
    out += "namespace {\n";
    for (const Resource& resource : compilation.resources) {
        out += "\nalignas(4) const uint8_t " + array_name(resource) + "[] = {" +
               bytes_initializer(resource.data) + "\n};\n";
    }
    out += "\n}  // namespace\n\nextern \"C\" const PmBoundResource " + table + "[] = {\n";
    for (const Resource& resource : compilation.resources) {
        out += "    {" + std::to_string(resource.type) + ", " + std::to_string(resource.id) + ", " +
               hex16(resource.memory_flags) + ", 0, " + array_name(resource) + ", " +
               std::to_string(resource.data.size()) + "},\n";
    }
    if (compilation.resources.empty()) out += "    {0, 0, 0, 0, nullptr, 0},\n";
    out += "};\n\nextern \"C\" const uint32_t " + count + " = " +
           std::to_string(compilation.resources.size()) + ";\n";
    return out;
}

std::string dependency_file(const std::string& output, const std::string& script_name,
                            const Compilation& compilation) {
    std::string out = make_escaped(output) + ":";
    out += " \\\n  " + make_escaped(script_name);
    for (const std::string& input : compilation.inputs) out += " \\\n  " + make_escaped(input);
    return out + "\n";
}

}  // namespace rc

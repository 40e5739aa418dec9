# Turns pcxconv's own help texts into its man page (mode=man) or into the
# option tables of its bash completion (mode=completion), so neither can
# drift from the program. Input, from generate_docs.sh:
#   @program VERSION-LINE     then the lines of `pcxconv --help`
#   @verb NAME                then the lines of `pcxconv NAME --help`
# The help layout it reads: "Heading:" lines, paragraphs at column 0,
# indented "TERM  description" items (two spaces or more between them) with
# deeper indented continuation lines, and indented lines without such a gap
# (examples), shown as they are.

/^@program / {
    block = "program"
    version = substr($0, 10)
    program_name = version
    sub(/ .*/, "", program_name)
    next
}
/^@verb / { block = "verb"; verb_count++; verb_name[verb_count] = substr($0, 7); next }
{
    if (block == "program") {
        program_lines[++program_count] = $0
    } else if (block == "verb") {
        verb_lines[verb_count, ++verb_line_count[verb_count]] = $0
    }
}

function escape(text,    out, i, c) {
    out = ""
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "\\") {
            out = out "\\e"
        } else if (c == "-") {
            out = out "\\-"
        } else {
            out = out c
        }
    }
    if (out ~ /^[.']/) {
        out = "\\&" out
    }
    return out
}

function indent_of(line) {
    match(line, /^ */)
    return RLENGTH
}

# The term of an item: its first word (a verb or an option) bold, option
# names bold and placeholders italic after it.
function format_term(term,    count, words, i, out, word) {
    count = split(term, words, " ")
    out = ""
    for (i = 1; i <= count; i++) {
        word = words[i]
        if (i == 1 || word ~ /^-/) {
            out = out (i > 1 ? " " : "") "\\fB" escape(word) "\\fR"
        } else {
            out = out " \\fI" escape(word) "\\fR"
        }
    }
    return out
}

function is_heading(line) {
    return line ~ /^[A-Z][^ ]*( [^ ]+)*:$/ && line !~ /^Usage:/
}

# Splits "  TERM   description" at its first gap of two spaces or more.
function split_item(line, parts,    text) {
    text = substr(line, indent_of(line) + 1)
    if (!match(text, /[^ ]  +[^ ]/)) {
        return 0
    }
    parts["term"] = substr(text, 1, RSTART)
    parts["description"] = substr(text, RSTART + RLENGTH - 1)
    return 1
}

# One help text (program or verb) as man page text. Usage lines are shown
# elsewhere; headings become sections (heading_macro .SH) in the program's
# help and bold lines inside a verb's.
function render(lines, prefix, count, heading_macro,    i, line, state, parts, item_indent) {
    state = "none"
    for (i = 1; i <= count; i++) {
        line = lines[prefix i]
        if (line ~ /^ *$/) {
            if (state == "example") print ".fi\n.RE"
            state = "none"
            continue
        }
        if (line ~ /^Usage:/ || (state == "usage" && line ~ /^ /)) {
            state = "usage"
            continue
        }
        if (is_heading(line)) {
            if (state == "example") print ".fi\n.RE"
            sub(/:$/, "", line)
            if (heading_macro == ".SH") {
                print ".SH " toupper(escape(line))
            } else {
                print ".PP\n\\fB" escape(line) "\\fR"
            }
            state = "heading"
            continue
        }
        if (line !~ /^ /) {
            if (state != "paragraph") print ".PP"
            print escape(line)
            state = "paragraph"
            continue
        }
        if (state == "item" && indent_of(line) > item_indent) {
            print escape(substr(line, indent_of(line) + 1))
            continue
        }
        if (split_item(line, parts)) {
            if (state == "example") print ".fi\n.RE"
            print ".TP"
            print format_term(parts["term"])
            print escape(parts["description"])
            item_indent = indent_of(line)
            state = "item"
            continue
        }
        if (state != "example") print ".RS\n.nf"
        print escape(substr(line, indent_of(line) + 1))
        state = "example"
    }
    if (state == "example") print ".fi\n.RE"
}

function print_usage(lines, prefix, count,    i, line, in_usage) {
    in_usage = 0
    for (i = 1; i <= count; i++) {
        line = lines[prefix i]
        if (line ~ /^Usage:/) {
            sub(/^Usage: */, "", line)
            in_usage = 1
        } else if (!in_usage || line !~ /^ /) {
            in_usage = 0
            continue
        } else if (line ~ ("^ +" program_name " ")) {
            # Another form of the command starts a line of its own.
            sub(/^ +/, "", line)
        }
        print escape(line) "\n.br"
    }
}

function man_page(    i, j, name, description, lines) {
    name = version
    sub(/ .*/, "", name)
    # NAME: the first sentence of the program's description.
    for (i = 1; i <= program_count; i++) {
        if (program_lines[i] !~ /^Usage:/ && program_lines[i] !~ /^ / && program_lines[i] != "") {
            break
        }
    }
    description = ""
    for (; i <= program_count && program_lines[i] != ""; i++) {
        description = description (description == "" ? "" : " ") program_lines[i]
    }
    sub(/[.,].*/, "", description)
    description = tolower(substr(description, 1, 1)) substr(description, 2)

    print ".\\\" Made from the program's --help by packaging/generate_docs.sh: edit the help, not this."
    print ".TH " toupper(name) " 1 \"\" \"" escape(version) "\" \"User Commands\""
    print ".nh"
    print ".SH NAME"
    print escape(name) " \\- " escape(description)
    print ".SH SYNOPSIS"
    print ".nf"
    print_usage(program_lines, "", program_count)
    for (j = 1; j <= verb_count; j++) {
        copy_verb(j, lines)
        print_usage(lines, "", verb_line_count[j])
    }
    print ".fi"

    # The program's help in its order, each verb's own help after the
    # section that lists the verbs.
    print ".SH DESCRIPTION"
    render_program_with_verbs()
}

function copy_verb(j, lines,    k) {
    split("", lines)
    for (k = 1; k <= verb_line_count[j]; k++) {
        lines[k] = verb_lines[j, k]
    }
}

function render_program_with_verbs(    i, split_at, head, tail, head_count, tail_count, j, lines) {
    split_at = program_count + 1
    for (i = 1; i <= program_count; i++) {
        if (program_lines[i] == "Verbs:") {
            for (; i <= program_count && program_lines[i] != ""; i++) {}
            split_at = i
            break
        }
    }
    head_count = 0
    for (i = 1; i < split_at; i++) head[++head_count] = program_lines[i]
    tail_count = 0
    for (i = split_at; i <= program_count; i++) tail[++tail_count] = program_lines[i]
    render(head, "", head_count, ".SH")
    for (j = 1; j <= verb_count; j++) {
        print ".SS " escape(verb_name[j])
        copy_verb(j, lines)
        print ".PP\n.nf"
        print_usage(lines, "", verb_line_count[j])
        print ".fi"
        render(lines, "", verb_line_count[j], ".PP")
    }
    render(tail, "", tail_count, ".SH")
}

# Completion tables: options of one help text, whether each takes a value,
# and the values it allows when the help lists them as a|b|c. An option's
# value is the word after it in an item's term or in its [group] of a usage
# line.
function scan_options(lines, count, key,    i, line, parts, rest) {
    for (i = 1; i <= count; i++) {
        line = lines[i]
        if (line ~ /^ +-/ && split_item(line, parts)) {
            scan_group(parts["term"], key)
        } else if (line ~ /^Usage:/ || line ~ /^ +\[/) {
            rest = line
            while (match(rest, /\[[^]]*\]/)) {
                scan_group(substr(rest, RSTART + 1, RLENGTH - 2), key)
                rest = substr(rest, RSTART + RLENGTH)
            }
        }
    }
}

function scan_group(group, key,    words, n, k, word, next_word) {
    gsub(/, /, " ", group)
    n = split(group, words, " ")
    for (k = 1; k <= n; k++) {
        word = words[k]
        if (word !~ /^--?[a-zA-Z]/) continue
        sub(/=.*/, "", word)
        if (!((key, word) in option_seen)) {
            option_seen[key, word] = 1
            option_list[key] = option_list[key] (option_list[key] == "" ? "" : " ") word
        }
        next_word = k < n ? words[k + 1] : ""
        if (next_word == "" || next_word ~ /^-/) continue
        takes_value[key, word] = 1
        # Lower-case words are the values themselves, upper-case ones name them.
        if (next_word ~ /^[a-z0-9|]+$/) {
            add_choices(key, word, next_word)
        } else if (!((key, word) in placeholder)) {
            placeholder[key, word] = next_word
        }
    }
}

function add_choices(key, option, listed,    values, n, i) {
    n = split(listed, values, "|")
    for (i = 1; i <= n; i++) {
        if ((key, option, values[i]) in choice_seen) continue
        choice_seen[key, option, values[i]] = 1
        if ((key, option) in choices) {
            choices[key, option] = choices[key, option] " " values[i]
        } else {
            choices[key, option] = values[i]
        }
    }
}

function shell_quote(text) {
    gsub(/'/, "'\\''", text)
    return "'" text "'"
}

function completion_tables(    j, lines, verbs, key, n, names, k, option, kind) {
    verbs = ""
    for (j = 1; j <= verb_count; j++) verbs = verbs (j > 1 ? " " : "") verb_name[j]
    # The options for every verb are those of the program's own help.
    scan_options(program_lines, program_count, "")
    for (j = 1; j <= verb_count; j++) {
        copy_verb(j, lines)
        scan_options(lines, verb_line_count[j], verb_name[j])
    }
    print "_pcxconv_verbs=" shell_quote(verbs)
    print "declare -gA _pcxconv_options=("
    print "    [common]=" shell_quote(option_list[""])
    for (j = 1; j <= verb_count; j++) {
        print "    [" verb_name[j] "]=" shell_quote(option_list[verb_name[j]])
    }
    print ")"
    # What follows an option: "choice a b c", "file" or "text".
    print "declare -gA _pcxconv_values=("
    for (j = 0; j <= verb_count; j++) {
        key = j == 0 ? "" : verb_name[j]
        n = split(option_list[key], names, " ")
        for (k = 1; k <= n; k++) {
            option = names[k]
            if (!((key, option) in takes_value)) continue
            if ((key, option) in choices) {
                kind = "choice " choices[key, option]
            } else if (placeholder[key, option] ~ /^(PATH|FILE|DIR|FOLDER)/) {
                kind = "file"
            } else {
                kind = "text"
            }
            print "    [" (key == "" ? "common" : key) " " option "]=" shell_quote(kind)
        }
    }
    print ")"
}

END {
    if (mode == "man") {
        man_page()
    } else if (mode == "completion") {
        completion_tables()
    } else if (mode == "verbs") {
        # The verbs: the first words of the items under "Verbs:".
        for (i = 1; i <= program_count; i++) {
            if (program_lines[i] == "Verbs:") {
                for (i++; i <= program_count && program_lines[i] != ""; i++) {
                    # A verb may have an item for each of its forms.
                    if (split_item(program_lines[i], parts)) {
                        split(parts["term"], words, " ")
                        if (!(words[1] in listed)) print words[1]
                        listed[words[1]] = 1
                    }
                }
            }
        }
    }
}

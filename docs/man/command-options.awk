# Turns the --help texts of tarvik-config's commands (one file each, in the order of the overall help) into
# roff for help2man's include file. The options that most commands take are described once; then each
# command gets a subsection with its usage, what it does, the shared options it takes by name and its own
# options in full. Run over the files twice: with pass=1 to learn the options, then with pass=2 to write.

function roff_text(s,    out, name) {
    gsub(/\\/, "\\e", s)
    # Options named in the text: bold, with their hyphens as minus signs.
    out = ""
    while (match(s, /--[A-Za-z][-A-Za-z]*/)) {
        name = substr(s, RSTART + 2, RLENGTH - 2)
        gsub(/-/, "\\-", name)
        out = out substr(s, 1, RSTART - 1) "\\fB\\-\\-" name "\\fR"
        s = substr(s, RSTART + RLENGTH)
    }
    s = out s
    if (s ~ /^[.']/)
        s = "\\&" s
    return s
}

# "-h, --help" or "--reader <name|N>": the names bold, the value's name in italics.
function roff_names(s,    n, i, parts, word, out) {
    n = split(s, parts, " ")
    out = ""
    for (i = 1; i <= n; i++) {
        word = parts[i]
        if (word ~ /^-/) {
            sub(/,$/, "", word)
            gsub(/-/, "\\-", word)
            out = out (i == 1 ? "" : (parts[i - 1] ~ /,$/ ? ", " : " ")) "\\fB" word "\\fR"
        } else {
            out = out " \\fI" word "\\fR"
        }
    }
    return out
}

# The long names of an option's line, which identify it: "--yes --force".
function option_key(s,    n, i, parts, key) {
    n = split(s, parts, " ")
    key = ""
    for (i = 1; i <= n; i++) {
        if (parts[i] ~ /^--/) {
            sub(/,$/, "", parts[i])
            key = key (key == "" ? "" : " ") parts[i]
        }
    }
    return key
}

function is_shared(key) {
    return count[key] * 2 >= commands
}

function end_option(    key) {
    if (names == "")
        return
    key = option_key(names)
    if (pass == 1) {
        if (!(key in count)) {
            order[++options] = key
            first_names[key] = names
            first_text[key] = text
        }
        count[key]++
    } else if (is_shared(key)) {
        shared = shared (shared == "" ? "" : ", ") roff_text(key)
    } else {
        own = own ".TP\n" roff_names(names) "\n" roff_text(text) "\n"
    }
    names = ""
}

function end_command() {
    end_option()
    if (pass == 2 && started) {
        if (shared != "")
            print "Options of most commands: " shared "."
        if (own != "")
            printf "%s", own
    }
    shared = ""
    own = ""
}

FNR == 1 {
    end_command()
    if (pass == 1) {
        commands++
    } else if (!started) {
        started = 1
        print ".SS \"Options of most commands\""
        for (i = 1; i <= options; i++) {
            if (is_shared(order[i])) {
                print ".TP"
                print roff_names(first_names[order[i]])
                print roff_text(first_text[order[i]])
            }
        }
    }
    # "Usage: ./build/bin/tarvik-config key change [options]": the program as people type it.
    usage = $0
    sub(/^Usage: [^ ]*/, "tarvik-config", usage)
    if (pass == 2)
        print ".SS \"" usage "\""
    section = "description"
    next
}

section == "description" {
    if ($0 == "") {
        section = ""
    } else if (pass == 2) {
        print roff_text($0)
    }
    next
}

/^Options:$/ {
    section = "options"
    if (pass == 2)
        print ".PP"
    next
}

# An option's line starts two spaces in, its name and value, then its text after two spaces or more.
section == "options" && /^  -/ {
    end_option()
    line = substr($0, 3)
    gap = index(line, "  ")
    if (gap == 0) {
        names = line
        text = ""
    } else {
        names = substr(line, 1, gap - 1)
        text = substr(line, gap)
        sub(/^ +/, "", text)
    }
    next
}

# Its text goes on further in.
section == "options" && /^   / {
    sub(/^ +/, "")
    text = text " " $0
    next
}

END {
    end_command()
}

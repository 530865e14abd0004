# Writes an abidw dump in an order of its own: the declarations of each
# translation unit and of each namespace sorted by their text. abidw writes
# them in an order that changes with the folder the sources were built from,
# while the ABI stays the same. The children of every other element (a
# class's members, a function's parameters, its bases) keep their order,
# which is part of what they say. Run under LC_ALL=C, so that the order
# compares bytes.
#   awk -f abi_order.awk dump > ordered

function opens(line)
{
	return line ~ /^ *<[^\/]/ && line !~ /\/>$/ && line !~ /<\/[^>]*>$/
}

function sorted(line)
{
	return line ~ /^ *<(abi-instr|namespace-decl)[ >]/
}

function append(text)
{
	if (depth == 0)
		print text
	else
		child[depth, ++children[depth]] = text
}

# Ends the element open at the current depth, with its closing line, and
# appends its whole text to the element around it.
function finish(closing,    n, i, j, item, text)
{
	n = children[depth]
	if (sorts[depth])
	{
		for (i = 2; i <= n; ++i)
		{
			item = child[depth, i]
			for (j = i - 1; j >= 1 && child[depth, j] > item; --j)
				child[depth, j + 1] = child[depth, j]
			child[depth, j + 1] = item
		}
	}
	text = opening[depth]
	for (i = 1; i <= n; ++i)
	{
		text = text "\n" child[depth, i]
		delete child[depth, i]
	}
	--depth
	append(text "\n" closing)
}

{
	if ($0 ~ /^ *<\//)
		finish($0)
	else if (opens($0))
	{
		++depth
		opening[depth] = $0
		sorts[depth] = sorted($0)
		children[depth] = 0
	}
	else
		append($0)
}

END {
	if (depth != 0)
	{
		print "abi_order.awk: the dump ends inside an element" > "/dev/stderr"
		exit 1
	}
}

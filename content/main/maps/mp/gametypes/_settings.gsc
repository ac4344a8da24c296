// Game-type settings: dvars read once, with a default for an unset dvar and a range the value is
// held to.

intSetting( name, defaultValue, minValue, maxValue )
{
	if ( getdvar( name ) == "" )
		setdvar( name, defaultValue );
	value = getdvarint( name );
	if ( value < minValue )
		value = minValue;
	if ( value > maxValue )
		value = maxValue;
	return value;
}

floatSetting( name, defaultValue, minValue, maxValue )
{
	if ( getdvar( name ) == "" )
		setdvar( name, defaultValue );
	value = getdvarfloat( name );
	if ( value < minValue )
		value = minValue;
	if ( value > maxValue )
		value = maxValue;
	return value;
}

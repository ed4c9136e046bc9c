// Start-up of the page's script; runs once after the document has been parsed.
import './style.css';
